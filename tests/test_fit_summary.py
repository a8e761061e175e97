"""QEL.fit_summary: the fit with its log-likelihood, information criteria,
covariance from the observed information, and how the climb ended; checked
against SciPy's log density, a numerical Hessian of it, and the spread of
fits over parametric-bootstrap samples."""

import copy
import math
import pickle

import numpy as np
import pytest
from scipy import stats

import qel

NAMES = ("a", "b", "loc", "scale")

# (true parameters, sample size, seed, held parameters)
CASES = [
    ((1.5, 0.5, 0.0, 1.0), 5000, 11, {}),
    ((0.6, -0.25, 0.3, 2.0), 4000, 12, {}),
    ((8.0, 2.0, -1.0, 0.5), 6000, 13, {}),
    ((1.2, 0.4, 2.0, 3.0), 3000, 14, {"floc": 2.0}),
    ((1.2, 0.4, 2.0, 3.0), 3000, 15, {"fscale": 3.0}),
    ((1.2, 0.4, 2.0, 3.0), 3000, 16, {"floc": 2.0, "fscale": 3.0}),
]


def sample(params, n, seed):
    a, b, loc, scale = params
    return stats.norminvgauss(a, b, loc=loc, scale=scale).rvs(size=n, random_state=np.random.default_rng(seed))


def scipy_log_likelihood(x, params):
    return float(np.sum(stats.norminvgauss.logpdf(x, *params)))


@pytest.fixture(scope="module", params=CASES, ids=lambda c: f"{c[0]}-{c[1]}-{sorted(c[3])}")
def fitted(request):
    params, n, seed, held = request.param
    x = sample(params, n, seed)
    return x, held, qel.QEL.fit_summary(x, **held)


def test_summary_is_the_fit_with_its_likelihood(fitted):
    x, held, s = fitted
    assert s.params == qel.QEL.fit(x, **held)
    for name, value in held.items():
        assert s.params[NAMES.index(name[1:])] == value
    free = tuple(name for name in NAMES if "f" + name not in held)
    assert s.free == free
    k = len(free)
    assert s.nobs == x.size and isinstance(s.nobs, int)
    assert s.loglik == pytest.approx(scipy_log_likelihood(x, s.params), rel=1e-12, abs=0)
    assert s.aic == pytest.approx(2 * k - 2 * s.loglik, rel=1e-15)
    assert s.bic == pytest.approx(k * math.log(x.size) - 2 * s.loglik, rel=1e-15)
    assert s.converged is True
    assert isinstance(s.iterations, int) and 1 <= s.iterations <= 200
    dist = s.dist()
    assert isinstance(dist, qel.QEL) and (dist.a, dist.b, dist.loc, dist.scale) == s.params


def numerical_covariance(x, params, free, errors):
    """The inverse of minus the Hessian of SciPy's summed log density over
    the free parameters: central differences with each parameter stepped by
    2e-3 and by 1e-3 of its standard error, combined by Richardson's
    extrapolation.  The log-likelihood is far from quadratic along the
    strongly correlated directions (the steps' own error is about 0.5 h^2
    of the entries, which the inverse magnifies by its condition number);
    extrapolated, truncation and rounding stay below 1e-7 of the entries."""
    free_index = [NAMES.index(name) for name in free]
    k = len(free)

    def hessian(steps):
        def at(i, j, di, dj):
            p = np.array(params, dtype=float)
            p[free_index[i]] += di * steps[i]
            p[free_index[j]] += dj * steps[j]
            return scipy_log_likelihood(x, p)

        h = np.empty((k, k))
        for i in range(k):
            for j in range(k):
                h[i, j] = (at(i, j, 1, 1) - at(i, j, 1, -1) - at(i, j, -1, 1) + at(i, j, -1, -1)) / (
                    4 * steps[i] * steps[j]
                )
        return h

    extrapolated = (4 * hessian(1e-3 * errors) - hessian(2e-3 * errors)) / 3
    return np.linalg.inv(-extrapolated)


def test_covariance_matches_a_numerical_hessian_of_scipys_logpdf(fitted):
    x, _, s = fitted
    cov = s.cov
    k = len(s.free)
    assert cov.shape == (k, k) and np.array_equal(cov, cov.T)
    errors = np.sqrt(np.diag(cov))
    free_index = [NAMES.index(name) for name in s.free]
    np.testing.assert_array_equal(np.array(s.stderr)[free_index], errors)
    assert all(math.isnan(s.stderr[i]) for i in range(4) if i not in free_index)

    numerical = numerical_covariance(x, s.params, s.free, errors)
    np.testing.assert_allclose(errors, np.sqrt(np.diag(numerical)), rtol=1e-4)
    # Every entry to 1e-4 of the product of its two standard errors.
    scaled = np.outer(errors, errors)
    np.testing.assert_allclose(cov / scaled, numerical / scaled, rtol=0, atol=1e-4)


def test_standard_errors_match_the_spread_of_parametric_bootstrap_fits():
    """200 samples of the fitted distribution, each fitted again (fixed
    seeds): the spread of the estimates is what the standard errors say and
    their correlations what the covariance says, each to within four times
    the sampling error of its estimate from 200 fits (1 / sqrt(2 * 199) of
    a standard deviation, (1 - rho^2) / sqrt(200) of a correlation).  At
    10,000 points the fits are close enough to their normal limit for that;
    at a few thousand the correlations of a with the others still stray."""
    n, replications = 10_000, 200
    x = sample((1.3, -0.3, 0.2, 1.5), n, 2027)
    s = qel.QEL.fit_summary(x)
    truth = s.dist()
    rng = np.random.default_rng(2028)
    estimates = np.array([qel.QEL.fit(truth.rvs(n, random_state=rng)) for _ in range(replications)])
    errors = np.array(s.stderr)
    spread = estimates.std(axis=0, ddof=1)
    assert np.all(np.abs(spread / errors - 1) < 4 / math.sqrt(2 * (replications - 1))), (spread, errors)
    # Centred on the truth they were drawn from, to within their own error.
    assert np.all(np.abs(estimates.mean(axis=0) - np.array(s.params)) < 4 * errors / math.sqrt(replications))
    correlation = s.cov / np.outer(errors, errors)
    tolerance = 4 * (1 - correlation**2) / math.sqrt(replications)
    observed = np.corrcoef(estimates.T)
    assert np.all(np.abs(observed - correlation) <= tolerance + 1e-12), (observed, correlation)


def test_repr_is_a_table_of_the_summary():
    x = sample((1.2, 0.4, 2.0, 3.0), 3000, 16)
    s = qel.QEL.fit_summary(x, floc=2.0)
    lines = repr(s).splitlines()
    assert lines[0] == (
        f"QEL.fit_summary: 3000 observations, 3 parameters estimated, converged after {s.iterations} iterations"
    )
    rows = {line.split()[0]: line.split()[1:] for line in lines[2:6]}
    assert list(rows) == list(NAMES)
    for name, value, error in zip(NAMES, s.params, s.stderr):
        shown = rows[name]
        assert float(shown[0]) == pytest.approx(value, rel=1e-5)
        if name == "loc":
            assert shown[1] == "held"
        else:
            assert float(shown[1]) == pytest.approx(error, rel=1e-3)
    words = lines[6].split()
    assert words[0] == "log-likelihood" and float(words[1]) == pytest.approx(s.loglik, rel=1e-9)
    assert float(words[3]) == pytest.approx(s.aic, rel=1e-9) and float(words[5]) == pytest.approx(s.bic, rel=1e-9)


@pytest.mark.parametrize(
    "data, kwargs, message",
    [
        ([1.0, 2.0, np.nan, 4.0, 5.0], {}, "data must be finite"),
        ([1.0, 2.0, 3.0], {}, "needs at least 4 data points, got 3"),
        ([2.5] * 10, {}, "all data points are equal"),
        ([[1.0, 2.0], [3.0, 4.0]], {}, "data must be one-dimensional"),
        ([1.0, 2.0, 3.0, 5.0], {"fscale": -1.0}, "fscale must be positive"),
    ],
)
def test_summary_refuses_what_fit_refuses(data, kwargs, message):
    with pytest.raises(ValueError, match=f"fit: {message}"):
        qel.QEL.fit_summary(data, **kwargs)
    with pytest.raises(TypeError):
        qel.QEL.fit_summary([1.0, 2.0, 3.0, 5.0], 0.0)


def test_summary_type_lives_on_the_class_only():
    assert qel.QEL.FitSummary.__qualname__ == "QEL.FitSummary"
    assert [name for name in dir(qel) if not name.startswith("__")] == ["QEL"]
    with pytest.raises(TypeError):
        qel.QEL.FitSummary()


def assert_same_summary(again, s):
    assert type(again) is qel.QEL.FitSummary and again is not s
    assert (again.params, again.free, again.loglik, again.aic, again.bic, again.nobs, again.converged,
            again.iterations, repr(again)) == (s.params, s.free, s.loglik, s.aic, s.bic, s.nobs, s.converged,
                                              s.iterations, repr(s))
    # NaN stands for NaN: a held parameter's standard error.
    assert np.array_equal(again.cov, s.cov, equal_nan=True) and np.array_equal(again.stderr, s.stderr, equal_nan=True)
    assert isinstance(again.nobs, int) and isinstance(again.iterations, int) and isinstance(again.converged, bool)


# Every protocol and both copies carry every field (a summary could not be
# pickled, so a fit's results could not be sent to a worker or cached).
def test_summary_pickles_and_copies_with_every_field(fitted):
    _, _, s = fitted
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert_same_summary(pickle.loads(pickle.dumps(s, protocol=protocol)), s)
    assert_same_summary(copy.copy(s), s)
    assert_same_summary(copy.deepcopy(s), s)


# Unpickling refuses states that no summary writes, before anything is
# made: the properties index by the free names and read cov by their count.
@pytest.mark.parametrize(
    "change, error, message",
    [
        (lambda t: t[:8], ValueError, "tuple of 9 items"),
        (lambda t: (t[0], ("a", "a"), (1.0, 0.0, 0.0, 1.0)) + t[3:], ValueError, "free must name parameters"),
        (lambda t: (t[0], ("scale", "a"), (1.0, 0.0, 0.0, 1.0)) + t[3:], ValueError, "free must name parameters"),
        (lambda t: (t[0], ("sigma",), (1.0,)) + t[3:], ValueError, "free must name parameters"),
        (lambda t: (t[0], ("a", "b"), (1.0,)) + t[3:], ValueError, "cov must hold"),
        (lambda t: ((1.0, 2.0),) + t[1:], TypeError, "params"),
        (lambda t: t[:6] + ("many",) + t[7:], TypeError, "nobs"),
        (lambda t: t[:6] + (-1,) + t[7:], ValueError, "must not be negative"),
    ],
    ids=["short", "repeated name", "out of order", "unknown name", "cov size", "three params", "nobs text",
         "negative nobs"],
)
def test_summary_refuses_a_state_it_does_not_write(change, error, message):
    s = qel.QEL.fit_summary(sample((1.2, 0.4, 2.0, 3.0), 500, 17), floc=2.0)
    reducer, arguments, state = s.__reduce__()
    with pytest.raises(error, match=message):
        reducer(*arguments).__setstate__(change(state))
