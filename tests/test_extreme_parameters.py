"""Valid parameters at the edges of the double range: a from 1e-8 to 1e15
with |b| / a up to 1 - 1e-9 at the stated accuracy, and beyond that range
sound answers (finite where the truth is, monotone, no hang).

References: mpmath at a working precision that grows with a (the density's
exponent cancels by about log10(a) digits); for a >= 1e12 the Edgeworth
expansion of the cdf about the normal, whose neglected terms are of the order
of the skewness cubed (below 1e-15 of the tail for the sets used); otherwise
the normal variance-mean mixture evaluated independently."""

import math
import sys

import mpmath
import numpy as np
import pytest

import qel

from conftest import DBL_MIN
from reference import nig_mixture as mixture

SHAPES = [1e-8, 1e-4, 1.0, 1e4, 1e8, 1e12, 1e15]
SKEWS = [0.0, 0.5, -0.9, 1 - 1e-9, -(1 - 1e-9)]


def centre_and_width(a, b):
    g = math.sqrt(a - b) * math.sqrt(a + b)
    return b / g, (a / g) / math.sqrt(g)


def mp_log_density(a, b, y):
    a, b, y = (mpmath.mpf(v) for v in (a, b, y))
    s = mpmath.sqrt(1 + y * y)
    g = mpmath.sqrt((a - b) * (a + b))
    return mpmath.log(a * mpmath.besselk(1, a * s) / (mpmath.pi * s)) + g + b * y


@pytest.mark.parametrize("a", SHAPES, ids=lambda a: f"a={a:g}")
def test_density_and_its_log_against_mpmath(a):
    worst = []
    for rho in SKEWS:
        b = a * rho
        q = qel.QEL(a, b)
        mean, sd = centre_and_width(a, b)
        y = np.array([mean + t * min(sd, 1e6) for t in (-5.0, -1.0, 0.0, 0.3, 2.0, 5.0)])
        logpdf, pdf = q.logpdf(y), q.pdf(y)
        with mpmath.workdps(40 + max(0, int(math.log10(a)))):
            for yi, lp, p in zip(y, logpdf, pdf):
                exact = mp_log_density(a, b, yi)
                worst.append((float(abs(lp - exact) / max(1, abs(exact))), "logpdf", rho, yi))
                if exact > -700:
                    worst.append((float(abs(mpmath.mpf(p) / mpmath.exp(exact) - 1)), "pdf", rho, yi))
    assert max(worst)[0] <= 1e-13, max(worst)


def edgeworth_lower_tail(a, b, y):
    """P(Y <= y) to second order about the normal, at the exact double y."""
    with mpmath.workdps(50):
        a, b, y = (mpmath.mpf(v) for v in (a, b, y))
        g = mpmath.sqrt((a - b) * (a + b))
        mean, sd = b / g, a / g**1.5
        skew, kurt = 3 * b / (a * mpmath.sqrt(g)), 3 * (1 + 4 * (b / a) ** 2) / g
        t = (y - mean) / sd
        correction = skew / 6 * (t**2 - 1) + kurt / 24 * (t**3 - 3 * t) + skew**2 / 72 * (t**5 - 10 * t**3 + 15 * t)
        return mpmath.ncdf(t) - mpmath.npdf(t) * correction


def reference_tails(a, b, y):
    """(P(Y <= y), P(Y > y)) as mpmath numbers."""
    if a >= 1e12:
        lower = [edgeworth_lower_tail(a, b, v) for v in y]
        return lower, [1 - v for v in lower]
    log_lower, log_upper = mixture.log_tails(a, b, 0.0, 1.0, y)
    return [mpmath.exp(mpmath.mpf(float(v))) for v in log_lower], [mpmath.exp(mpmath.mpf(float(v))) for v in log_upper]


# Edgeworth's neglected terms stay below 1e-15 of the tails for these; the
# mixture evaluator is checked against mpmath for the small and moderate a.
TAIL_SETS = [(1e-8, 0.5), (1e-8, -(1 - 1e-9)), (1e-4, 1 - 1e-9), (1e4, 0.5), (1e4, -(1 - 1e-9)),
             (1e12, 0.5), (1e12, -0.9), (1e15, 0.5), (1e15, -(1 - 1e-9))]
# Beyond three standard deviations the expansion's next terms grow like t^9.
EDGEWORTH_REACH = 3.0


@pytest.mark.parametrize("a, rho", TAIL_SETS, ids=str)
def test_tails_and_quantiles_at_the_edges(a, rho):
    b = a * rho
    q = qel.QEL(a, b)
    mean, sd = centre_and_width(a, b)
    width = min(sd, 1e7)
    reach = EDGEWORTH_REACH if a >= 1e12 else 6.0
    y = np.array([mean + t * width for t in (-reach, -3.0, -1.0, -0.2, 0.0, 0.4, 1.0, 3.0, reach)])
    lower, upper = reference_tails(a, b, y)
    cdf, sf = q.cdf(y), q.sf(y)
    for yi, c, s, lo, up in zip(y, cdf, sf, lower, upper):
        got, exact = (c, lo) if lo <= up else (s, up)
        if exact < DBL_MIN:
            assert abs(got - exact) <= 1e-300, (yi, got, exact)
        else:
            assert abs(got / exact - 1) <= 5e-13, (yi, got, exact)
    # The quantiles invert those tails: the reference tail at ppf(p) is p,
    # as far as x resolves it.
    p = np.array([1e-6, 0.01, 0.3, 0.5, 0.8, 0.99, 1 - 1e-6])
    for method, upper_side in (("ppf", False), ("isf", True)):
        x = getattr(q, method)(p)
        lower, upper = reference_tails(a, b, x)
        for pi, xi, lo, up in zip(p, x, lower, upper):
            on_lower = (pi <= 0.5) != upper_side
            tail, target = (lo, pi if not upper_side else 1 - pi) if on_lower else (up, 1 - pi if not upper_side else pi)
            resolution = q.pdf([xi])[0] * max(math.ulp(xi), 1e-12 * max(abs(xi), 1.0))
            assert abs(tail - target) <= 1e-12 * target + resolution, (method, pi, xi, tail)


@pytest.mark.parametrize("a, rho", [(1e-200, 0.5), (1e-8, -0.5), (1e155, 0.0), (1e155, 0.5), (1e300, -(1 - 1e-9))],
                         ids=str)
def test_moments_are_finite_and_right(a, rho):
    b = a * rho
    q = qel.QEL(a, b, 1.0, 2.0)
    with mpmath.workdps(60):
        A, B = mpmath.mpf(a), mpmath.mpf(b)
        g = mpmath.sqrt((A - B) * (A + B))
        exact = [1 + 2 * B / g, 4 * A**2 / g**3, 3 * B / (A * mpmath.sqrt(g)), 3 * (1 + 4 * B**2 / A**2) / g]
    got = q.stats("mvsk")
    for value, expected in zip(got, exact):
        assert math.isfinite(value)
        assert abs(value - expected) <= 1e-14 * abs(expected) + 1e-300, (got, exact)


@pytest.mark.parametrize("a, rho", [(1e-200, 0.5), (1e-8, 0.3), (1e155, 0.0), (1e300, 0.5)], ids=str)
def test_draws_are_finite_and_follow_the_distribution(a, rho):
    q = qel.QEL(a, a * rho)
    draws = q.rvs(20_000, random_state=5)
    assert np.all(np.isfinite(draws))
    mean, sd = centre_and_width(a, a * rho)
    if sd < 1e-10 * abs(mean):
        # Narrower than the doubles at the mean: every draw is one of them.
        assert np.all(np.abs(draws - mean) <= 4 * math.ulp(mean))
        return
    # Their distribution: the cdf at the draws is uniform.
    u = np.sort(q.cdf(draws))
    assert np.max(np.abs(u - (np.arange(u.size) + 0.5) / u.size)) < 0.015


@pytest.mark.parametrize("a", [1e-300, 1e-250, 1e155, 1e250, 1e300], ids=lambda a: f"a={a:g}")
def test_sound_beyond_the_stated_range(a):
    # Quickly built, finite where the truth is, monotone.
    for rho in (0.0, 0.5, -(1 - 1e-9)):
        q = qel.QEL(a, a * rho)
        mean, sd = centre_and_width(a, a * rho)
        width = min(sd, 1e100)
        y = mean + width * np.linspace(-8, 8, 401)
        cdf = q.cdf(y)
        assert np.all((cdf >= 0) & (cdf <= 1)) and np.all(np.diff(cdf) >= 0), (a, rho)
        assert np.all(np.isfinite(q.logpdf(y))) and np.all(q.pdf(y) >= 0)
        x = q.ppf([1e-300, 1e-10, 0.5, 1 - 1e-10])
        assert np.all(np.isfinite(x)) and np.all(np.diff(x) >= 0), (a, rho, x)
        # The variance may exceed the largest double (a = 1e-300 with b near
        # -a: about 1e313); it is then infinite, never NaN.
        assert np.all(np.isfinite([q.mean(), q.median()])) and q.var() > 0, (a, rho)


def test_huge_a_builds_and_evaluates_the_peak():
    # gamma = sqrt(a^2 - b^2) once overflowed here.
    q = qel.QEL(1e155, 0.0)
    with mpmath.workdps(200):
        exact = mpmath.exp(mp_log_density(1e155, 0.0, 0.0))
    assert abs(q.pdf([0.0])[0] / exact - 1) <= 1e-14


def mp_log_density_at(a, b, loc, scale, x):
    """log f(x) from the exact binary x, loc and scale, at a precision that
    covers the exponent's cancellation (about log10(a |y|) digits)."""
    with mpmath.workdps(60 + int(math.log10(a * (abs(x - loc) / scale + 1) + 1))):
        y = (mpmath.mpf(x) - mpmath.mpf(loc)) / mpmath.mpf(scale)
        return mp_log_density(a, b, y) - mpmath.log(mpmath.mpf(scale))


# Where a is large and b is not 0, the density's exponent moves by about a
# units of y per unit of y: the rounding of (x - loc) / scale alone, with a
# scale that is not a power of two, moved logpdf by 1e-11 at a = 1e10.  At
# a within 2^64 of the largest double, a y overflowed and the exponent
# cancelled to garbage; with b near -a, a - b overflowed in gamma.
DENSITY_POINTS = [
    (1e10, 0.75e10, 0.0, 99.0),
    (1e8, 0.5e8, 3.3, 0.7),
    (1e12, -0.3e12, 1e5, 3.1),
    (1e15, 0.9e15, -7.1, 1e-3),
    (1e308, 0.9375e308, 0.0, 1.0),
    (1e300, 0.3e300, 0.0, 1.0),
    (1.7782794100389228e308, -3.2940201330531006e307, 0.0, 0.01),
]


@pytest.mark.parametrize("a, b, loc, scale", DENSITY_POINTS, ids=str)
def test_log_density_of_the_exact_point(a, b, loc, scale):
    d = qel.QEL(a, b, loc, scale)
    centre, width = centre_and_width(a, b)
    xs = [loc + scale * (centre + width * t) for t in (-3.0, -0.7, 0.0, 0.4, 2.5)]
    got = d.logpdf(np.array(xs))
    for x, value in zip(xs, got):
        expected = mp_log_density_at(a, b, loc, scale, x)
        assert abs(value - float(expected)) <= 1e-13 * max(1.0, abs(float(expected))), (x, value, float(expected))
    assert np.all(np.isfinite(d.pdf(np.array(xs))))


@pytest.mark.parametrize("a, b, loc, scale, x", [
    # f(y) of the standardised variable underflows at y = -1e305 (it is
    # about 1 / (pi y^2)); divided by scale = 1e-305 it is a normal double.
    (6.443132843981493e-308, 3.2215664219907465e-308, 0.0, 1e-305, -1.0),
    # f(y) = 6e-322 at y = 2.2e160 is subnormal, with 0.24% of it lost.
    (2.511886431509449e-308, -2.511886406390584e-308, -1e-323, 1e-103, 2.2496235829123106e57),
], ids=str)
def test_density_under_a_tiny_scale_is_not_lost_to_underflow(a, b, loc, scale, x):
    d = qel.QEL(a, b, loc, scale)
    expected = float(mpmath.exp(mp_log_density_at(a, b, loc, scale, x)))
    assert d.pdf(np.array([x]))[0] == pytest.approx(expected, rel=1e-12, abs=0)


def test_deviation_where_the_variance_is_subnormal():
    # sd = 0.01 / sqrt(a) = 7.5e-157: its square is subnormal, so a square
    # root of the variance has lost digits.
    a = 1.7782794100389228e308
    d = qel.QEL(a, 0.0, 0.0, 0.01)
    expected = float(mpmath.mpf("0.01") / mpmath.sqrt(mpmath.mpf(a)))
    assert d.std() == pytest.approx(expected, rel=1e-15, abs=0)


@pytest.mark.parametrize("a", [1e30, 1e36], ids=lambda a: f"a={a:g}")
def test_shortfall_where_the_distribution_is_normal(a):
    # Beyond a = 1e28 or so the bulk is narrower than the doubles near its
    # centre; the shortfall is the normal's, below its quantile.
    b, scale = a / 2, 1.0
    d = qel.QEL(a, b, 0.0, scale)
    centre, width = centre_and_width(a, b)
    qs = np.array([1e-10, 0.1, 0.5])
    shortfall = d.expected_shortfall(qs)
    for q, value in zip(qs, shortfall):
        with mpmath.workdps(40):
            z = -mpmath.sqrt(2) * mpmath.erfinv(1 - 2 * mpmath.mpf(q))
            expected = mpmath.mpf(centre) - mpmath.mpf(width) * mpmath.npdf(z) / mpmath.mpf(q)
        assert abs(value - float(expected)) <= 1e-12 * abs(float(expected)), (q, value, float(expected))
    assert np.all(shortfall <= d.ppf(qs))


@pytest.mark.parametrize("a, b", [(1.0, 0.0), (1e-152, 0.0), (1.5, 0.5)], ids=str)
def test_partial_moments_far_out_are_finite(a, b):
    # x^2 overflowed where the density underflowed: 0 * inf.
    d = qel.QEL(a, b, 0.0, 1.0)
    far = np.array([-1e300, 1e300])
    for n in (0, 1, 2):
        values = d.partial_moment(n, far)
        assert not np.any(np.isnan(values)), (n, values)
    whole = [1.0, d.mean(), d.var() + d.mean() ** 2]
    assert d.partial_moment(2, far)[1] == pytest.approx(whole[2], rel=1e-12, abs=0)
    assert d.partial_moment(2, far)[0] == 0.0


def test_shortfall_stays_below_the_quantile_far_from_zero():
    # Formed on X, E[X; X <= x] / P lost the sub-unit shortfall to the
    # rounding of 1e14 * P.
    d = qel.QEL(31622.776601683792, 0.0, 1e14, 1.0)
    assert d.expected_shortfall([0.5])[0] <= d.ppf(np.array([0.5]))[0]


def test_quantile_ends_move_however_far_loc_lies():
    # The bracket for p = 0 and 1 moved in steps of 100 scales, below a
    # unit in loc's last place at loc = 1e19: "Failed to find a suitable
    # lower bound".
    d = qel.QEL(1.0, 0.0, 1e19, 1.0)
    ends = d.ppf(np.array([0.0, 1.0]))
    assert ends[0] <= 1e19 <= ends[1]


def test_no_hang_where_one_over_gamma_overflows():
    # gamma = 2.5e-310: 1/gamma overflowed to inf, and the tail grid's
    # centre with it.  (A hang would stop the run under the watchdog.)
    d = qel.QEL(5.647670565837869e-308, 5.647614089132211e-308, 0.0, 1.0)
    values = d.cdf(np.array([-1e10, 0.0, 1e10]))
    assert np.all(np.diff(values) >= 0) and 0 < values[0] < values[2] < 1
    # Cauchy-like out to 1/a scales: the Cauchy cdf's tails to many digits.
    assert values[0] == pytest.approx(1 / (math.pi * 1e10), rel=1e-6, abs=0)


@pytest.mark.parametrize("y", [-1e150, -1e155, -1e200], ids=lambda y: f"y={y:g}")
def test_cauchy_like_tail_beyond_where_y_squared_overflows(y):
    # a = 6.3e-245: out to |y| of 1/a the tail is Cauchy's, 1/(pi |y|) (the
    # correction is of the order of a |y|).  The tail integral's pieces were
    # sized by sqrt(1 + t^2), infinite past 1.3e154: one 10-point piece then
    # spanned the rest, and cdf(-1e155) was 4e-243.
    d = qel.QEL(6.303112364638897e-245, 0.0, 0.0, 1.0)
    expected = 1 / (math.pi * -y)
    assert d.cdf(np.array([y]))[0] == pytest.approx(expected, rel=1e-12, abs=0)
    assert d.ppf(np.array([expected]))[0] == pytest.approx(y, rel=1e-11, abs=0)


def mp_second_partial_moment(a, b, y):
    # E[Y^2; Y <= y] of the standardised variable, by quadrature in mpmath
    # split within a few decay lengths of the bulk.
    with mpmath.workdps(30):
        density = lambda t: mpmath.exp(mp_log_density(a, b, t))
        return mpmath.quad(lambda t: t * t * density(t), [-mpmath.inf, -40, -10, y])


@pytest.mark.slow
@pytest.mark.parametrize("scale, loc", [(1e154, 0.0), (1e300, 0.0), (3e153, 1e154)], ids=str)
def test_second_partial_moment_where_x_squared_overflows(scale, loc):
    # x^2 overflowed for |x| beyond 1.3e154 although E[X^2; X <= x] is a
    # double: the moment is formed in units of a power of two near
    # max(|loc|, scale).
    a, b, y = 1.5, 0.5, -3.0
    d = qel.QEL(a, b, loc, scale)
    with mpmath.workdps(30):
        probability = mpmath.quad(lambda t: mpmath.exp(mp_log_density(a, b, t)), [-mpmath.inf, -40, -10, y])
        first = mpmath.quad(lambda t: t * mpmath.exp(mp_log_density(a, b, t)), [-mpmath.inf, -40, -10, y])
        L, S = mpmath.mpf(loc), mpmath.mpf(scale)
        expected = L * L * probability + 2 * L * S * first + S * S * mp_second_partial_moment(a, b, y)
    got = d.partial_moment(2, np.array([loc + scale * y]))[0]
    if expected > 1.7e308:
        assert got == math.inf
    else:
        assert got == pytest.approx(float(expected), rel=1e-12, abs=0)


def test_deviation_beyond_the_ratio_of_a_to_gamma_times_scale():
    # scale * (a / gamma) overflowed before the division by sqrt(gamma):
    # std was inf where it is 5.7e282.
    a, b, scale = 1.0907523056568566e58, 1.0907523056568565e58, 1.7782794100389228e308
    d = qel.QEL(a, b, 0.0, scale)
    with mpmath.workdps(40):
        A, B = mpmath.mpf(a), mpmath.mpf(b)
        gamma = mpmath.sqrt((A - B) * (A + B))
        expected = mpmath.mpf(scale) * A / gamma**1.5
    assert d.std() == pytest.approx(float(expected), rel=1e-14, abs=0)


def test_narrow_bulk_with_b_one_unit_from_minus_a():
    # a = 4.7e31, b = -a plus one unit: the bulk is 7000 units of y wide
    # about -5.1e7.  The log-density's slope there, b - a y/s, cancelled to
    # a's last units (1e16) against a true slope of 1e4, the grid's steps
    # shrank below y's last place and the cdf was 0 up to the mean.  Beyond
    # a = 1e28 the density's exponent carries a rounding of about 1e-4 in
    # its log here (README), so the cdf is held to 1e-3 of each tail, and to
    # monotone.
    a = 4.7e31
    b = -float(np.nextafter(a, 0))
    d = qel.QEL(a, b, 0.0, 1.0)
    with mpmath.workdps(50):
        A, B = mpmath.mpf(a), mpmath.mpf(b)
        gamma = mpmath.sqrt((A - B) * (A + B))
        centre, width = B / gamma, A / gamma**1.5
    ys = float(centre) + float(width) * np.linspace(-7, 7, 2001)
    lower, upper = d.cdf(ys), d.sf(ys)
    assert np.all(np.diff(lower) >= 0) and np.all(np.diff(upper) <= 0)
    for y, got_lower, got_upper in zip(ys[::50], lower[::50], upper[::50]):
        with mpmath.workdps(30):
            t = (mpmath.mpf(y) - centre) / width
            expected_lower, expected_upper = mpmath.ncdf(t), mpmath.ncdf(-t)
        assert abs(got_lower - expected_lower) <= 1e-3 * expected_lower, (float(t), got_lower)
        assert abs(got_upper - expected_upper) <= 1e-3 * expected_upper, (float(t), got_upper)


@pytest.mark.parametrize("a, b, loc, scale", [
    (1e88, 5e-324, -DBL_MIN, 1e105),
    (3.4016664629876332e16, -5e-324, -2.3166261918687953e-212, 1.074835982211178e177),
], ids=str)
def test_mean_where_b_over_gamma_underflows(a, b, loc, scale):
    # b / gamma underflows to 0 while scale times it is a double: the mean
    # was loc.
    with mpmath.workdps(40):
        A, B = mpmath.mpf(a), mpmath.mpf(b)
        expected = mpmath.mpf(loc) + mpmath.mpf(scale) * B / mpmath.sqrt((A - B) * (A + B))
    assert qel.QEL(a, b, loc, scale).mean() == pytest.approx(float(expected), rel=1e-14, abs=0)


@pytest.mark.parametrize("a", [1e15, 1e20, 1e40, 7.3e185], ids=lambda a: f"a={a:g}")
def test_symmetric_tails_of_a_large_a_are_the_normal(a):
    # b = 0: normal but for an excess kurtosis of 3/a.  The tails beyond
    # the grid compared exp(E(y -+ v) - E(y)) through a bracket (a + b) -
    # a (1 - |y|/s) that cancels to nothing for |y| near eps, 6/sqrt(a):
    # the tail beyond 6.5 deviations was 48 times too large at a = 1e40.
    d = qel.QEL(a, 0.0, 0.0, 1.0)
    width = 1 / math.sqrt(a)
    ts = np.linspace(-9.0, -0.5, 35)
    lower, upper = d.cdf(ts * width), d.sf(-ts * width)
    for t, got_lower, got_upper in zip(ts, lower, upper):
        with mpmath.workdps(30):
            # The double t * width, not t: its rounding moves the truth.
            # With the kurtosis term (it is 8e-13 of the tail at t = -9 for
            # a = 1e15); the next terms are of the order of its square.
            z = mpmath.mpf(float(t * width)) * mpmath.sqrt(a)
            kurtosis = 3 / mpmath.mpf(a)
            expected = mpmath.ncdf(z) - mpmath.npdf(z) * kurtosis / 24 * (z**3 - 3 * z)
        assert got_lower == pytest.approx(float(expected), rel=5e-13, abs=0), t
        assert got_upper == pytest.approx(float(expected), rel=5e-13, abs=0), t


def test_moments_where_gamma_is_subnormal():
    # a = 7.1e-307, a - b = 144 units of the smallest subnormal: gamma =
    # 3.2e-314 has some 33 bits, and b / gamma was off by 2.6e-11.
    a, b = 7.092843238821165e-307, 7.092843238821158e-307
    d = qel.QEL(a, b, 0.0, 1.0)
    with mpmath.workdps(40):
        A, B = mpmath.mpf(a), mpmath.mpf(b)
        gamma = mpmath.sqrt((A - B) * (A + B))
        mean, deviation = B / gamma, A / gamma**1.5
    assert d.mean() == pytest.approx(float(mean), rel=1e-14, abs=0)
    assert d.std() == pytest.approx(float(deviation), rel=1e-14, abs=0)


def tail_moment_by_scipy(a, b, y, order):
    # E[Y^n; Y <= y] for y < 0 by SciPy's quad in u = log(-t), one piece per
    # unit of u out to where the density has decayed, the density from
    # SciPy's scaled K1 in logs.
    from scipy import integrate, special

    gamma = math.sqrt(a - b) * math.sqrt(a + b)

    def integrand(u):
        t = -math.exp(u)
        s = math.hypot(1.0, t)
        z = a * s
        log_f = math.log(a / math.pi) + math.log(special.kve(1, z)) - z + gamma + b * t - math.log(s)
        return (-1) ** order * math.exp(order * u + log_f + u)

    start = math.log(-y)
    total = 0.0
    for k in range(int(math.ceil(math.log(1e192) - start))):
        total += integrate.quad(integrand, start + k, start + k + 1, epsabs=0.0, epsrel=1e-13)[0]
    return total


@pytest.mark.parametrize("y", [-1e9, -1e20], ids=lambda y: f"y={y:g}")
def test_partial_moments_of_a_cauchy_like_tail(y):
    # a = 4.2e-188: the density falls as 1/(pi t^2) out to about 1/a, so
    # E[Y^2; Y <= y] is about 1/(pi a) for any |y| far below that.  The
    # tail's moment weights were formed in units of the decay length
    # (2e187), in which weight times ratio underflowed: the second moment
    # was 0 below the grid, and the first stalled.
    a, b = 4.232018220136351e-188, 2.8133268811462233e-189
    d = qel.QEL(a, b, 0.0, 1.0)
    for order in (1, 2):
        expected = tail_moment_by_scipy(a, b, y, order)
        assert d.partial_moment(order, np.array([y]))[0] == pytest.approx(expected, rel=1e-9, abs=0), order


def test_partial_moments_at_the_largest_x_under_a_scale_below_one():
    # With scale 0.99999 the moments' unit was the power of two below it,
    # in which x = -1.8e308 overflowed: NaN.  Far beyond 1/a the tail holds
    # nothing.
    d = qel.QEL(5.023433682052849e-212, 0.0, 0.0, 0.99999)
    far = np.array([-sys.float_info.max])
    assert d.partial_moment(1, far)[0] == 0.0 and d.partial_moment(2, far)[0] == 0.0


def test_density_where_x_minus_loc_alone_overflows():
    # x = 1.79e308, loc = -2.2e307: x - loc overflows, (x - loc) / scale =
    # 5.8 does not.  logpdf was -inf.
    a, b, loc, scale = 1844.0794738514664, 1844.0793698016598, -2.220329663040489e307, 3.4517651677908596e304
    x = 1.79089020e308
    d = qel.QEL(a, b, loc, scale)
    with mpmath.workdps(80):
        y = (mpmath.mpf(x) - mpmath.mpf(loc)) / mpmath.mpf(scale)
        expected = mp_log_density(a, b, y) - mpmath.log(mpmath.mpf(scale))
    assert d.logpdf(np.array([x]))[0] == pytest.approx(float(expected), rel=1e-13, abs=0)
    assert d.pdf(np.array([x]))[0] == pytest.approx(float(mpmath.exp(expected)), rel=1e-12, abs=0)


def test_partial_moments_of_the_normal_limit_far_from_the_bulk():
    # a = 1e152, b = a (1 - 1e-11): normal to the last digit with a
    # deviation of 1e-68, so x = -1e300 lies an infinite number of
    # deviations out: z phi(z) was inf * 0.
    d = qel.QEL(1e152, 9.9999999999e151, 1.0, 1.0)
    xs = np.array([-1e300, 1e300])
    for n in (1, 2):
        values = d.partial_moment(n, xs)
        assert values[0] == 0.0, (n, values)
    with mpmath.workdps(40):
        A, B = mpmath.mpf(1e152), mpmath.mpf(9.9999999999e151)
        mean = 1 + B / mpmath.sqrt((A - B) * (A + B))
    assert d.partial_moment(1, xs)[1] == pytest.approx(float(mean), rel=1e-14, abs=0)


# A scale below the normal doubles, where 1 / scale overflows (it turned
# cdf(1e-311) into 1.0, pdf at 0 into NaN and cdf at 0 into the
# quadrature's error), the smallest subnormal, and 1e-300 beside them.
# The points: the mode's side, the reported 1e-311, a few scales out, and
# the smallest subnormal.
TINY_SCALES = [1e-310, 5e-324, 1e-300]
SMALLEST_SUBNORMAL = 5e-324


def tiny_scale_points(scale):
    return np.array([0.0, 1e-311, -3.0 * scale, 30.0 * scale, SMALLEST_SUBNORMAL])


def close_to_tail(got, log_expected):
    """A tail probability on its own side: 5e-13 of itself where it is a
    normal double, within 1e-300 where it is subnormal."""
    expected = math.exp(log_expected)
    return abs(got - expected) <= max(5e-13 * expected, 1e-300 if expected < DBL_MIN else 0.0)


def near_tiny(got, exact, rel):
    """Within rel of the exact value (an mpf), or of half the smallest
    subnormal, the spacing that a result below the normal doubles is
    rounded to."""
    with mpmath.workdps(40):
        return abs(mpmath.mpf(got) - exact) <= max(rel * abs(exact), mpmath.mpf(SMALLEST_SUBNORMAL) / 2)


def mp_partial_moment(a, b, n, y):
    """E[Y^n; Y <= y] for the standardised variable, at y (an mpf), through
    the normal variance-mean mixture: Y | V is normal with mean b V and
    variance V, V inverse Gaussian with mean 1 / gamma and shape 1, and the
    normal's partial moments are closed forms."""
    with mpmath.workdps(20):
        g = mpmath.sqrt((mpmath.mpf(a) - b) * (mpmath.mpf(a) + b))

        def conditional(v):
            mu, sigma = b * v, mpmath.sqrt(v)
            z = (y - mu) / sigma
            weight = mpmath.exp(-((g * v - 1) ** 2) / (2 * v)) / mpmath.sqrt(2 * mpmath.pi * v**3)
            if n == 1:
                return weight * (mu * mpmath.ncdf(z) - sigma * mpmath.npdf(z))
            return weight * ((mu**2 + sigma**2) * mpmath.ncdf(z) - sigma * (y + mu) * mpmath.npdf(z))

        return mpmath.quad(conditional, [0, 1 / (4 * g), 1 / g, 4 / g, 16 / g, mpmath.inf])


@pytest.mark.parametrize("scale", TINY_SCALES, ids=lambda s: f"scale={s:g}")
def test_every_method_under_a_tiny_scale(scale):
    from qel_scipy import norminvgauss

    a, b = 1.5, 0.5
    x = tiny_scale_points(scale)
    q = qel.QEL._quiet(a, b, 0.0, scale)
    log_lower, log_upper = (v.astype(np.float64) for v in mixture.log_tails(a, b, 0.0, scale, x))
    exact_scale = mpmath.mpf(scale)
    for name, got in (("QEL", q), ("drop-in", None)):
        def call(method, values):
            if got is None:
                return getattr(norminvgauss, method)(values, a, b, 0.0, scale)
            return getattr(got, method)(values)

        for xi, pdf, logpdf in zip(x, call("pdf", x), call("logpdf", x)):
            exact = mp_log_density_at(a, b, 0.0, scale, xi)
            assert abs(logpdf - float(exact)) <= 1e-13 * max(1.0, abs(float(exact))), (name, xi, logpdf, exact)
            expected = float(mpmath.exp(exact))  # inf beyond the largest double
            assert pdf == expected or abs(pdf / expected - 1) <= 1e-13, (name, xi, pdf, expected)
        for method, log_tail in (("cdf", log_lower), ("sf", log_upper)):
            values = call(method, x)
            assert all(close_to_tail(v, t) for v, t in zip(values, log_tail)), (name, method, values, log_tail)
        for method, log_tail in (("logcdf", log_lower), ("logsf", log_upper)):
            values = call(method, x)
            assert np.all(np.abs(values - log_tail) <= 1e-13 * np.maximum(1.0, np.abs(log_tail))), (name, method)
        # Quantiles are loc + scale y: within 1e-12 of max(|x|, scale).
        p = np.array([1e-20, 0.1, 0.5, 0.9])
        for method, upper in (("ppf", False), ("isf", True)):
            y = mixture.quantile(a, b, 0.0, 1.0, np.log(p), upper)
            values = call(method, p)
            assert all(near_tiny(v, exact_scale * mpmath.mpf(t), 1e-12 * max(1.0, 1 / abs(t)))
                       for v, t in zip(values, y)), (name, method, values, y)
    # The record's own methods beside the array methods above.
    with mpmath.workdps(40):
        g = mpmath.sqrt((mpmath.mpf(a) - b) * (mpmath.mpf(a) + b))
        median = exact_scale * mpmath.mpf(mixture.quantile(a, b, 0.0, 1.0, [math.log(0.5)], False)[0])
        moments = {"mean": exact_scale * b / g, "std": exact_scale * a / g**1.5, "var": exact_scale**2 * a**2 / g**3}
    assert near_tiny(q.median(), median, 1e-12)
    for method, exact in moments.items():
        assert near_tiny(getattr(q, method)(), exact, 1e-15), (method, getattr(q, method)(), exact)
    assert all(close_to_tail(v, t) for v, t in zip(q.partial_moment(0, x), log_lower))
    for n in (1, 2):
        values = q.partial_moment(n, x[:3])
        for xi, value in zip(x[:3], values):
            exact = exact_scale**n * mp_partial_moment(a, b, n, mpmath.mpf(xi) / exact_scale)
            assert near_tiny(value, exact, 1e-12), (n, xi, value, exact)
    # The map and draws: quantiles and mixture draws, loc + scale y.
    assert np.all(np.isfinite(q.qel_values_from_normal_values(np.array([-3.0, 0.0, 3.0]))))
    assert np.all(np.isfinite(q.rvs(100, random_state=1)))
