"""The multivariate density against mpmath, and the yardsticks themselves.

* The stored log densities (reference/make_multivariate_reference.py: a
  quadrature over the mixing variable of the normal density, confirmed by
  the closed form with mpmath.besselk) agree in d = 1 with the univariate
  density in mpmath at the mapped parameters.
* The vectorised NumPy/SciPy evaluator (reference/multivariate_numpy.py),
  which bench/multivariate.py times and whose EM checks the native fit,
  agrees with them.
* qel_multivariate's logpdf and pdf agree with them, far tails included,
  and its density integrates to 1 in d = 2 by cubature.
"""

import json
import math
import os

import mpmath
import numpy as np
import pytest

from reference import multivariate_numpy as yardstick
from reference.nig_mpmath import density

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "multivariate_reference.json")) as f:
    STORED = json.load(f)["sets"]


def arrays(s):
    return np.array(s["mu"]), np.array(s["sigma"]), np.array(s["gamma"]), s["chi"], s["psi"]


def stored(s):
    return np.array(s["x"]), np.array([float(v) for v in s["logpdf"]])


IDS = [f"d={len(s['mu'])} {s['kind']} {n}" for n, s in enumerate(STORED)]


def test_the_stored_sets_cover_the_dimensions_and_far_tails():
    dims = {len(s["mu"]) for s in STORED}
    assert dims == {1, 2, 3, 5, 10}
    logs = np.concatenate([stored(s)[1] for s in STORED])
    assert logs.min() < -1e4 and logs.max() > 0 and logs.size > 500


@pytest.mark.parametrize("s", [s for s in STORED if len(s["mu"]) == 1], ids=str)
def test_d1_references_are_the_univariate_density(s):
    # X = mu + W gamma + sqrt(W) sigma Z with W inverse Gaussian (mean
    # sqrt(chi/psi), shape chi) is W = chi V, V of mean 1/g and shape 1:
    # loc mu, scale sqrt(chi sigma^2), b = chi gamma / scale, g = sqrt(chi psi).
    with mpmath.workdps(40):
        mu, sigma2, gamma, chi, psi = (mpmath.mpf(v) for v in (s["mu"][0], s["sigma"][0][0], s["gamma"][0],
                                                                s["chi"], s["psi"]))
        scale = mpmath.sqrt(chi * sigma2)
        b = chi * gamma / scale
        a = mpmath.sqrt(chi * psi + b * b)
        for x, want in zip(*stored(s)):
            got = mpmath.log(density(a, b, mu, scale, x[0]))
            assert abs(got - mpmath.mpf(want)) <= 1e-15 * max(1, abs(want)), (x, want, got)


@pytest.mark.parametrize("s", STORED, ids=IDS)
def test_numpy_yardstick_matches_mpmath(s):
    x, want = stored(s)
    got = yardstick.logpdf(x, *arrays(s))
    # kve, and the closed form's cancellation between sqrt(chi psi) and
    # sqrt(A B) where chi psi is large, cost it a few hundred ulps.
    err = np.abs(got - want) / np.maximum(1, np.abs(want))
    assert err.max() < 2e-13, err


def cubature_nodes(radius_max, panels_per_unit=4, order=20, angles=256):
    """Nodes and weights on the plane in polar coordinates: Gauss-Legendre
    panels in log r from 1e-16 to radius_max, the trapezoidal rule in the
    angle (the integrand is periodic and analytic)."""
    lo, hi = math.log(1e-16), math.log(radius_max)
    edges = np.linspace(lo, hi, int((hi - lo) * panels_per_unit) + 1)
    t, w = np.polynomial.legendre.leggauss(order)
    half = np.diff(edges)[:, None] / 2
    s = (edges[:-1, None] + half * (t + 1)).ravel()
    ws = (half * w).ravel()
    r = np.exp(s)
    theta = np.arange(angles) * 2 * math.pi / angles
    points = (r[:, None, None] * np.stack([np.cos(theta), np.sin(theta)], axis=-1)[None]).reshape(-1, 2)
    # dx dy = r dr dtheta = r^2 ds dtheta.
    weights = (ws * r * r)[:, None] * np.full(angles, 2 * math.pi / angles)[None]
    return points, weights.ravel()


CUBATURE_SETS = [
    # mu, Sigma, gamma, chi, psi
    ([0.0, 0.0], [[1.0, 0.0], [0.0, 1.0]], [0.0, 0.0], 1.0, 1.0),
    ([1.0, -2.0], [[2.0, 0.9], [0.9, 0.5]], [0.3, -0.2], 0.7, 1.8),
    ([0.0, 0.0], [[1.0, -0.6], [-0.6, 1.0]], [0.5, 0.4], 0.05, 2.0),
    ([3.0, 0.5], [[0.04, 0.01], [0.01, 0.09]], [-0.1, 0.05], 4.0, 0.5),
]


def integrate_d2(pdf, mu, sigma, gamma, chi, psi):
    """The integral of pdf over the plane, in the coordinates that whiten
    Sigma about mu (Jacobian |L|)."""
    mu, sigma, gamma = np.array(mu), np.array(sigma), np.array(gamma)
    lower = np.linalg.cholesky(sigma)
    g = np.linalg.solve(lower, gamma)
    # The density falls at least like exp(-(sqrt(psi + g^2) - |g|) r) in the
    # whitened radius r; go out to where that is e^-80.
    rate = math.sqrt(psi + g @ g) - math.sqrt(g @ g)
    points, weights = cubature_nodes(max(50.0, 80.0 / rate + 10 * math.sqrt(chi / psi) * (1 + g @ g)))
    x = mu + points @ lower.T
    return weights @ pdf(x) * np.prod(np.diag(lower))


@pytest.mark.parametrize("params", CUBATURE_SETS, ids=str)
def test_numpy_yardstick_integrates_to_one_in_d2(params):
    mu, sigma, gamma, chi, psi = (np.array(v) if isinstance(v, list) else v for v in params)
    total = integrate_d2(lambda x: np.exp(yardstick.logpdf(x, mu, sigma, gamma, chi, psi)), *params)
    assert abs(total - 1) < 1e-12, total


def small_sample(n=3000, seed=5):
    rng = np.random.default_rng(seed)
    mu, sigma, gamma = np.array([0.5, -1.0]), np.array([[1.0, 0.4], [0.4, 0.5]]), np.array([0.4, -0.3])
    chi = psi = 1.2
    w = rng.wald(math.sqrt(chi / psi), chi, n)
    z = rng.standard_normal((n, 2)) @ np.linalg.cholesky(sigma).T
    return mu + w[:, None] * gamma + np.sqrt(w)[:, None] * z


def test_numpy_em_rises_and_stops_at_a_maximum():
    """The yardstick's closed forms as plain EM steps: the log-likelihood never falls, and a
    general-purpose optimiser started from its answer finds no better one."""
    from scipy import optimize

    x = small_sample()
    params = yardstick.start(x - x.mean(axis=0))
    params = (params[0] + x.mean(axis=0),) + params[1:]
    history = []
    for _ in range(400):
        s = yardstick.estep(x, *params)
        history.append(s["log_likelihood"])
        params = yardstick.to_unit_mean(*yardstick.mstep_location(s), *yardstick.mstep_mixing(s))
    assert np.all(np.diff(history) >= -1e-9 * abs(history[-1]))
    (mu, sigma, gamma, chi, psi), loglik, _ = yardstick.fit(x)
    assert chi == pytest.approx(psi, rel=1e-15)
    assert loglik >= history[-1] - 1e-8 * abs(loglik)

    def unpack(theta):
        lower = np.array([[math.exp(theta[2]), 0.0], [theta[3], math.exp(theta[4])]])
        return theta[:2], lower @ lower.T, theta[5:7], math.exp(theta[7]), math.exp(theta[7])

    lower = np.linalg.cholesky(sigma)
    theta0 = np.array([*mu, math.log(lower[0, 0]), lower[1, 0], math.log(lower[1, 1]), *gamma, math.log(chi)])
    best = optimize.minimize(lambda t: -yardstick.logpdf(x, *unpack(t)).sum(), theta0, method="Nelder-Mead",
                             options={"xatol": 1e-10, "fatol": 1e-12, "maxiter": 20_000, "maxfev": 20_000})
    assert -best.fun <= loglik + 1e-7 * abs(loglik)
    assert yardstick.logpdf(x, *unpack(theta0)).sum() == pytest.approx(loglik, rel=1e-13)


def law_of(s):
    from qel_multivariate import MultivariateNIG

    return MultivariateNIG(*arrays(s))


@pytest.mark.parametrize("s", STORED, ids=IDS)
def test_logpdf_and_pdf_match_mpmath(s):
    x, want = stored(s)
    law = law_of(s)
    got = law.logpdf(x)
    # Where chi psi is large the closed form's sqrt(chi psi) - sqrt(A B)
    # cancels: an absolute error of about 1e-16 sqrt(chi psi).
    err = np.abs(got - want) / np.maximum(1, np.abs(want))
    assert err.max() < 2e-13, err
    for i, row in enumerate(x):
        assert law.logpdf(row) == got[i]  # one point alone, the same double
    shown = want > -700
    np.testing.assert_allclose(law.pdf(x)[shown], np.exp(want[shown]), rtol=2e-13 * max(1, np.abs(want[shown]).max()))


@pytest.mark.parametrize("params", CUBATURE_SETS, ids=str)
def test_pdf_integrates_to_one_in_d2(params):
    from qel_multivariate import MultivariateNIG

    total = integrate_d2(MultivariateNIG(*params).pdf, *params)
    assert abs(total - 1) < 1e-12, total


@pytest.mark.parametrize("symmetric", [False, True])
def test_native_fit_reaches_the_numpy_mcecm_likelihood(symmetric):
    """The same MCECM (start, steps, stopping rule, convention) written in
    NumPy/SciPy and natively reaches the same log-likelihood and law."""
    from qel_multivariate import MultivariateNIG

    x = small_sample() * [100.0, 0.01] + [1e3, -2.0]
    (mu, sigma, gamma, chi, psi), loglik, iterations = yardstick.fit(x, symmetric=symmetric)
    native = MultivariateNIG.fit(x, symmetric=symmetric)
    assert native.fit_result.converged
    assert native.fit_result.log_likelihood == pytest.approx(loglik, rel=1e-12)
    assert abs(native.fit_result.iterations - iterations) <= 1
    assert native.chi == pytest.approx(native.psi, rel=4e-16)
    scale = np.array([100.0, 0.01])
    for got, want, unit in ((native.mu, mu, scale), (native.gamma, gamma, scale),
                            (native.sigma, sigma, np.outer(scale, scale)), (native.chi, chi, 1.0)):
        np.testing.assert_allclose(np.asarray(got) / unit, np.asarray(want) / unit, rtol=0, atol=1e-6)
