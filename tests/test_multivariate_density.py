"""The multivariate NIG density against its mixture integral at high
precision, and the purity of its values."""

import mpmath
import numpy as np
import pytest

import qel
from qel_multivariate import MultivariateNIG


NODES, WEIGHTS = np.polynomial.legendre.leggauss(20)


def mixture_log_density(mu, sigma, gamma, chi, psi, x):
    """log of int_0^inf N(x; mu + w gamma, w Sigma) IG(w; sqrt(chi/psi), chi) dw
    in mpmath, the inverse of Sigma by mpmath's own LU (nothing of the
    module's closed form), over u = log w: a 20-point Gauss-Legendre rule on
    pieces of the integrand's width about its peak, confirmed by
    tanh-sinh; and z = sqrt((Q + chi)(h + psi)), the size of the log's
    largest terms."""
    with mpmath.workdps(30):
        d = len(mu)
        S = mpmath.matrix([[mpmath.mpf(float(v)) for v in row] for row in sigma])
        P = S**-1
        c = mpmath.matrix([mpmath.mpf(float(x[i])) - mpmath.mpf(float(mu[i])) for i in range(d)])
        g = mpmath.matrix([mpmath.mpf(float(v)) for v in gamma])
        return mixture_log_density_of((c.T * P * c)[0], (c.T * P * g)[0], (g.T * P * g)[0], mpmath.log(mpmath.det(S)),
                                      d, chi, psi)


def mixture_log_density_of(q, s, h, log_det, d, chi, psi):
    """The same from the point's quadratic forms q = c^T P c, s = c^T P gamma,
    h = gamma^T P gamma (P = Sigma^-1, c = x - mu) and log|Sigma|."""
    with mpmath.workdps(30):
        chi = mpmath.mpf(float(chi))
        psi = mpmath.mpf(float(psi))
        mean = mpmath.sqrt(chi / psi)
        log_norm = -mpmath.mpf(d) / 2 * mpmath.log(2 * mpmath.pi) - log_det / 2

        def log_integrand(u):
            w = mpmath.exp(u)
            normal = log_norm - d * u / 2 - (q - 2 * w * s + w * w * h) / (2 * w)
            mixing = mpmath.log(chi / (2 * mpmath.pi)) / 2 - 3 * u / 2 - chi * (w - mean) ** 2 / (2 * mean * mean * w)
            return normal + mixing + u

        # In w the exponent is -(q + chi) / (2w) - (h + psi) w / 2 - (d + 1) u / 2
        # plus constants: its peak and curvature in u in closed form.
        a, b = h + psi, q + chi
        w_peak = (-(d + 1) + mpmath.sqrt((d + 1) ** 2 + 4 * a * b)) / (2 * a)
        peak = mpmath.log(w_peak)
        width = 1 / mpmath.sqrt(b / (2 * w_peak) + a * w_peak / 2)
        top = log_integrand(peak)

        def f(u):
            return mpmath.exp(log_integrand(u) - top)

        legendre = mpmath.mpf(0)
        for k in range(-24, 24):
            lo = peak + width * k
            half = width / 2
            legendre += half * mpmath.fsum(wt * f(lo + half * (1 + nd)) for nd, wt in zip(NODES, WEIGHTS))
        tanh_sinh = mpmath.quad(f, [peak - 24 * width, peak - 5 * width, peak, peak + 5 * width, peak + 24 * width])
        assert abs(legendre / tanh_sinh - 1) < 1e-15
        return float(top + mpmath.log(legendre)), float(mpmath.sqrt(a * b))


def random_law(rng, d, heavy=False):
    a = rng.normal(size=(d, d))
    sigma = a @ a.T / d + np.diag(rng.uniform(0.2, 2.0, d))
    chi = float(rng.uniform(0.05, 0.5) if heavy else rng.uniform(0.3, 5.0))
    psi = float(rng.uniform(0.05, 5.0))
    return MultivariateNIG(rng.normal(size=d), sigma, rng.normal(size=d) * rng.uniform(0, 1.5), chi, psi)


@pytest.mark.parametrize("d", [1, 2, 3, 6])
def test_density_matches_the_mixture_integral(d):
    rng = np.random.default_rng(100 + d)
    for trial in range(3):
        law = random_law(rng, d, heavy=trial % 2 == 1)
        points = [law.mu + rng.normal(size=d) * r for r in (0.0, 0.3, 1.0, 5.0, 40.0, 600.0)]
        values = law.logpdf(np.array(points))
        for x, value in zip(points, values):
            ref, z = mixture_log_density(law.mu, law.sigma, law.gamma, law.chi, law.psi, x)
            # The log's rounding grows with the size of its largest terms (z).
            assert abs(value - ref) <= 4e-15 * (2.0 + abs(ref) + z), (d, x, value, ref)


@pytest.mark.slow
@pytest.mark.parametrize("d", [10, 31, 64])
def test_density_matches_the_mixture_integral_in_many_dimensions(d):
    rng = np.random.default_rng(200 + d)
    for trial in range(2):
        law = random_law(rng, d, heavy=trial == 1)
        points = [law.mu + rng.normal(size=d) * r for r in (0.0, 1.0, 30.0)]
        values = law.logpdf(np.array(points))
        for x, value in zip(points, values):
            ref, z = mixture_log_density(law.mu, law.sigma, law.gamma, law.chi, law.psi, x)
            assert abs(value - ref) <= 4e-15 * (2.0 + abs(ref) + z + d), (d, value, ref)


def test_large_orders_at_small_arguments_stay_finite():
    # K of order 150.5 at z near 0.05 is about 1e500: the log must come out
    # as a plain number, equal to that of the mixture integral.
    d = 300
    law = MultivariateNIG(np.zeros(d), np.eye(d), np.zeros(d), 0.05, 0.05)
    x = np.zeros(d)
    ref, z = mixture_log_density_of(mpmath.mpf(0), mpmath.mpf(0), mpmath.mpf(0), mpmath.mpf(0), d, law.chi, law.psi)
    assert np.isfinite(law.logpdf(x))
    assert abs(law.logpdf(x) - ref) <= 1e-12 * abs(ref)


@pytest.mark.parametrize("chi_psi", [1e4, 1e8, 1e14])
def test_laws_near_the_normal_keep_their_digits(chi_psi):
    # Where chi psi is large, W is nearly constant and the density nearly
    # normal: sqrt(chi psi) and z = sqrt((chi + Q)(psi + h^T h)) are large
    # and close, and their difference must not carry their rounding
    # (about sqrt(chi psi) 1e-16 of it), in the closed form's dimensions
    # (even d) and the recurrence's (odd d) alike.
    rng = np.random.default_rng(int(np.log10(chi_psi)))
    for d in (2, 3, 4):
        a = rng.normal(size=(d, d))
        law = MultivariateNIG(rng.normal(size=d), a @ a.T / d + np.eye(d), 0.3 * rng.normal(size=d),
                              float(np.sqrt(chi_psi)), float(np.sqrt(chi_psi)))
        points = [law.mu + rng.normal(size=d) * r for r in (0.0, 0.5, 3.0, 20.0)]
        for x, value in zip(points, law.logpdf(np.array(points))):
            ref, _ = mixture_log_density(law.mu, law.sigma, law.gamma, law.chi, law.psi, x)
            assert abs(value - ref) <= 4e-15 * (2.0 + abs(ref)), (d, x, value, ref)


def series_log(n, z):
    """log of sum_k (n + k)! / (k! (n - k)! 2^k) z^-k in mpmath: the finite sum
    of e^z K_{n+1/2}(z) sqrt(2z / pi)."""
    a, total = mpmath.mpf(1), mpmath.mpf(0)
    for k in range(n + 1):
        if k:
            a *= mpmath.mpf((n + k) * (n - k + 1)) / (2 * k)
        total += a / mpmath.mpf(z) ** k
    return mpmath.log(total)


@pytest.mark.parametrize("d", [40, 120])
def test_laws_on_both_sides_of_the_closed_forms_reach(d):
    # An even d gives K a half-integer order n + 1/2, whose finite sum grows
    # without bound as z falls: a law whose least z, sqrt(chi psi) here,
    # leaves the next order's sum below 1e300 / 2^(n+2) takes it, one just
    # below takes the recurrence.  Both must give the mixture's density and the
    # E-step's E[1/W | x] and E[W | x] (mpmath's Bessel ratios) at the
    # least z itself and beyond.
    n = d // 2
    edge = mpmath.exp(mpmath.findroot(lambda u: series_log(n + 1, mpmath.exp(u)) + (n + 2) * mpmath.log(2)
                                             - 300 * mpmath.log(10), -5))
    for side in (0.999, 1.001):
        chi = psi = float(edge * side)
        law = MultivariateNIG(np.zeros(d), np.eye(d), np.zeros(d), chi, psi)
        for r in (0.0, 0.5, 3.0):
            x = np.zeros(d)
            x[0] = r
            ref, z = mixture_log_density_of(mpmath.mpf(r * r), 0, 0, 0, d, chi, psi)
            assert abs(law.logpdf(x) - ref) <= 4e-15 * (2.0 + abs(ref) + z + d), (side, r)
            sums = qel.QEL._mv_estep(x[None, :], law.mu, law.sigma, law.gamma, chi, psi)
            with mpmath.workdps(30):
                zm = mpmath.sqrt((chi + r * r) * psi)
                spread = mpmath.sqrt((chi + r * r) / psi)
                nu = mpmath.mpf(d + 1) / 2
                k_nu = mpmath.besselk(nu, zm)
                delta = mpmath.besselk(nu + 1, zm) / k_nu / spread
                eta = spread * mpmath.besselk(nu - 1, zm) / k_nu
            assert sums["sum_delta"] == pytest.approx(float(delta), rel=4e-15)
            assert sums["sum_eta"] == pytest.approx(float(eta), rel=4e-15)


def test_density_integrates_to_one_in_two_dimensions():
    from scipy import integrate

    law = MultivariateNIG([0.2, -0.1], [[1.0, 0.4], [0.4, 0.7]], [0.3, -0.2], 1.3, 1.3)
    # On a wide box in polar-like coordinates around the mean: the tails
    # beyond it hold less than 1e-12 for these parameters.
    total = integrate.dblquad(lambda y, x: law.pdf(np.array([x, y])), -40, 40, -40, 40,
                              epsabs=1e-13, epsrel=1e-11)[0]
    assert total == pytest.approx(1.0, abs=1e-9)


def test_a_row_gives_the_same_value_alone_and_anywhere_in_any_array():
    rng = np.random.default_rng(7)
    law = random_law(rng, 5)
    x = law.rvs(1001, random_state=3)
    whole = law.logpdf(x)
    for i in (0, 7, 8, 255, 256, 1000):
        assert law.logpdf(x[i]) == whole[i]
        assert law.logpdf(x[i:]) [0] == whole[i]
        assert law.logpdf(x[::-1])[1000 - i] == whole[i]
    # A strided view and a Fortran-ordered copy read the same rows.
    assert np.array_equal(law.logpdf(np.asfortranarray(x)), whole)
    assert np.array_equal(law.logpdf(x[::2]), whole[::2])


def test_pdf_is_the_exponential_of_logpdf():
    rng = np.random.default_rng(8)
    law = random_law(rng, 3)
    x = law.rvs(50, random_state=1)
    assert np.allclose(law.pdf(x), np.exp(law.logpdf(x)), rtol=1e-15, atol=0)


def test_rows_with_nan_or_infinity():
    law = MultivariateNIG([0.0, 0.0], np.eye(2), [0.1, 0.2], 1.0, 1.0)
    values = law.logpdf(np.array([[np.nan, 0.0], [np.inf, 0.0], [-np.inf, 1.0], [0.0, 0.0]]))
    assert np.isnan(values[0])
    assert values[1] == -np.inf and values[2] == -np.inf
    assert np.isfinite(values[3])
    assert law.pdf(np.array([np.inf, 0.0])) == 0.0


def test_values_do_not_depend_on_the_thread_count():
    from conftest import digests_with_one_and_two_threads

    script = """
        import hashlib
        import numpy as np
        from qel_multivariate import MultivariateNIG
        rng = np.random.default_rng(4)
        a = rng.normal(size=(6, 6))
        law = MultivariateNIG(rng.normal(size=6), a @ a.T + np.eye(6), rng.normal(size=6), 0.7, 1.9)
        x = rng.standard_t(3, size=(300_000, 6))
        print("DIGEST", hashlib.sha256(law.logpdf(x).tobytes()).hexdigest())
        print("DIGEST", hashlib.sha256(law.rvs(200_000, random_state=5).tobytes()).hexdigest())
        import qel
        s = qel.QEL._mv_estep(x, law.mu, law.sigma, law.gamma, law.chi, law.psi)
        print("DIGEST", repr(s["log_likelihood"]), repr(s["sum_delta"]), hashlib.sha256(s["sum_delta_xx"].tobytes()).hexdigest())
    """
    one, two = digests_with_one_and_two_threads(script)
    assert len(one) == 3
    assert one == two
