"""Moments, exact sampling and maximum-likelihood fitting."""

import json
import math
import os

import mpmath
import numpy as np
import pytest
from scipy import stats

import qel
import _qel_test_hooks as hooks

from conftest import digests_with_one_and_two_threads

SETS = [(1.5, 0.5), (0.5, 0.2), (2.0, -1.5), (20.0, 5.0), (0.05, 0.01)]


def closed_form_moments(a, b, loc, scale):
    """Mean, variance, skewness and excess kurtosis in mpmath."""
    a, b, loc, scale = (mpmath.mpf(v) for v in (a, b, loc, scale))
    g = mpmath.sqrt(a * a - b * b)
    return (loc + scale * b / g, scale**2 * a * a / g**3, 3 * b / (a * mpmath.sqrt(g)), 3 * (1 + 4 * b * b / (a * a)) / g)


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (0.5, 0.2, -3.0, 2.5), (2.0, -1.5, 1e3, 0.1),
                                    (20.0, 5.0, 0.0, 1.0), (0.05, 0.01, 0.0, 7.0), (1000.0, 999.0, 0.0, 1.0)],
                         ids=str)
def test_moments_against_closed_forms_and_scipy(params):
    q = qel.QEL(*params)
    exact = closed_form_moments(*params)
    got = q.stats("mvsk")
    assert isinstance(got, tuple) and len(got) == 4 and all(isinstance(v, float) for v in got)
    for value, reference in zip(got, exact):
        assert abs(value / reference - 1) <= 1e-13, (value, reference)
    peer = stats.norminvgauss(params[0], params[1], loc=params[2], scale=params[3]).stats("mvsk")
    if params[:2] != (1000.0, 999.0):  # SciPy forms a^2 - b^2 directly and loses digits there
        np.testing.assert_allclose(got, [float(v) for v in peer], rtol=1e-12)
    assert q.mean() == got[0] and q.var() == got[1] and q.std() == math.sqrt(got[1])
    assert q.stats() == got[:2] and q.stats("k") == got[3] and q.stats("") == ()
    assert q.median() == q.ppf([0.5])[0]


@pytest.mark.parametrize("params", [(1.5, 2.0, 0.0, 1.0), (-1.0, 0.0, 0.0, 1.0), (1.5, 0.5, 0.0, 0.0),
                                    (1.5, 0.5, np.nan, 1.0)], ids=str)
def test_moments_of_invalid_parameters_are_nan(params):
    q = qel.QEL(*params)
    values = [q.mean(), q.var(), q.std(), q.median(), *q.stats("mvsk")]
    assert all(math.isnan(v) for v in values)


@pytest.mark.parametrize("params", SETS, ids=str)
def test_draws_follow_the_distribution(params):
    q = qel.QEL(*params)
    x = q.rvs(100_000, random_state=np.random.default_rng(2026))
    assert x.dtype == np.float64 and x.shape == (100_000,)
    # Fixed seed: the outcome is deterministic; the thresholds are loose.
    assert stats.kstest(x, q.cdf).pvalue > 1e-3
    mean, var, _, kurtosis = q.stats("mvsk")
    n = x.size
    assert abs(x.mean() - mean) <= 5 * math.sqrt(var / n)
    assert abs(x.var() - var) <= 5 * var * math.sqrt((kurtosis + 2) / n)


def test_random_state_as_scipy_takes_it():
    q = qel.QEL(0.9, -0.2, 1.0, 2.0)
    same = lambda f: np.array_equal(f(), f())
    assert same(lambda: q.rvs(1000, random_state=5))
    assert same(lambda: q.rvs(1000, random_state=np.random.default_rng(5)))
    assert same(lambda: q.rvs(1000, random_state=np.random.RandomState(5)))
    assert not np.array_equal(q.rvs(1000, random_state=5), q.rvs(1000, random_state=6))
    generator = np.random.default_rng(5)
    assert not np.array_equal(q.rvs(1000, random_state=generator), q.rvs(1000, random_state=generator))
    np.random.seed(3)
    first = q.rvs(10)
    np.random.seed(3)
    assert np.array_equal(first, q.rvs(10))
    assert q.rvs(0, random_state=1).shape == (0,)
    with pytest.raises(TypeError, match="random_state must be"):
        q.rvs(10, random_state="seed")
    with pytest.raises(ValueError, match="size must not be negative"):
        q.rvs(-1)


@pytest.mark.parametrize(
    "params, name",
    [((0.0, 0.0, 0.0, 1.0), "a must be positive"), ((1.5, 1.5, 0.0, 1.0), "b must lie strictly between"),
     ((1.5, 0.5, np.inf, 1.0), "loc must be finite"), ((1.5, 0.5, 0.0, -1.0), "scale must be positive")],
)
def test_draws_refuse_invalid_parameters(params, name):
    with pytest.raises(ValueError, match=f"rvs: {name}"):
        qel.QEL(*params).rvs(10)


THREADS_SCRIPT = """
import hashlib, numpy as np, qel
draws = qel.QEL(0.5, 0.2, 1.0, 3.0).rvs(300_001, random_state=np.random.default_rng(99))
print("DIGEST", hashlib.sha256(draws.tobytes()).hexdigest())
"""


def test_same_draws_with_one_and_two_threads():
    one, two = digests_with_one_and_two_threads(THREADS_SCRIPT)
    assert one and one == two


with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "fit_reference.json")) as f:
    FITS = json.load(f)


@pytest.mark.parametrize("row", FITS, ids=lambda r: f"{tuple(r['params'])}-{r['n']}")
def test_fit_is_at_least_as_likely_as_scipy_and_the_truth(row):
    a, b = row["params"]
    x = stats.norminvgauss(a, b).rvs(size=row["n"], random_state=np.random.default_rng(row["seed"]))
    log_likelihood = lambda p: float(np.sum(stats.norminvgauss.logpdf(x, *p)))
    assert log_likelihood((a, b, 0.0, 1.0)) == pytest.approx(row["true_log_likelihood"], rel=1e-12)
    fitted = qel.QEL.fit(x)
    assert isinstance(fitted, tuple) and len(fitted) == 4 and all(isinstance(v, float) for v in fitted)
    ours = log_likelihood(fitted)
    assert ours >= row["scipy_log_likelihood"] - 1e-6 * abs(row["scipy_log_likelihood"])
    assert ours >= row["true_log_likelihood"]


# Drawn from a = 3.3446901653097365, b = a (1 - 1e-9), loc = 713.58, scale
# = 51.13: one draw at 1.2e8.  The likelihood rises along a ridge towards
# b = a, where each damped Newton step was short: the climb stopped after
# 200 of them at -266.86, below the truth's -252.47.
RIDGE_SAMPLE = [
    2237.803308276775, 891.0409740633902, 1543.128800557015, 822.787813185278, 3662.524829404382,
    1653.8238009965974, 2444.426549778505, 3826.551554952379, 5344.338660275067, 848.1868284394383,
    782.5641087987756, 1378.1471005823573, 118109245.63583434, 930.6890029049612, 1040.0241519048225,
    746.3569243656891, 751.0801307373569, 8476.69863423919, 47670.56736213172, 2491.0983415525766,
    862.0702665968912, 861.3946776843753, 4814.4738300786585, 13752.467197441358, 1017.3288069053752,
    5606.463643349642, 1128.8896094573104,
]


def test_fit_climbs_a_ridge_towards_b_equal_to_a():
    x = np.array(RIDGE_SAMPLE)
    truth = (3.3446901653097365, 3.3446901619650466, 713.5791998879592, 51.13113972189001)
    log_likelihood = lambda p: float(np.sum(stats.norminvgauss.logpdf(x, *p)))
    assert log_likelihood(qel.QEL.fit(x)) >= log_likelihood(truth)


def test_fit_with_loc_or_scale_held():
    x = stats.norminvgauss(1.2, 0.4, loc=2.0, scale=3.0).rvs(size=20_000, random_state=np.random.default_rng(8))
    log_likelihood = lambda p: float(np.sum(stats.norminvgauss.logpdf(x, *p)))
    for kwargs in ({"floc": 2.0}, {"fscale": 3.0}, {"floc": 2.0, "fscale": 3.0}):
        a, b, loc, scale = qel.QEL.fit(x, **kwargs)
        assert loc == kwargs.get("floc", loc) and scale == kwargs.get("fscale", scale)
        assert log_likelihood((a, b, loc, scale)) >= log_likelihood((1.2, 0.4, 2.0, 3.0))
        # The free parameters are a maximum: SciPy's optimiser, started
        # there with the same parameters held, finds nothing better.
        peer = stats.norminvgauss.fit(x, a, b, loc=loc, scale=scale, **kwargs)
        assert log_likelihood((a, b, loc, scale)) >= log_likelihood(peer) - 1e-9 * abs(log_likelihood(peer))


@pytest.mark.parametrize(
    "data, kwargs, message",
    [
        ([1.0, 2.0, np.nan, 4.0, 5.0], {}, "data must be finite"),
        ([1.0, 2.0, np.inf, 4.0, 5.0], {}, "data must be finite"),
        ([1.0, 2.0, 3.0], {}, "needs at least 4 data points, got 3"),
        ([2.5] * 10, {}, "all data points are equal"),
        ([[1.0, 2.0], [3.0, 4.0]], {}, "data must be one-dimensional"),
        ([1.0, 2.0, 3.0, 5.0], {"fscale": 0.0}, "fscale must be positive"),
        ([1.0, 2.0, 3.0, 5.0], {"floc": np.nan}, "floc must be finite"),
    ],
)
def test_fit_refuses_bad_data(data, kwargs, message):
    with pytest.raises(ValueError, match=f"fit: {message}"):
        qel.QEL.fit(data, **kwargs)


def test_fit_takes_floc_and_fscale_by_keyword_only():
    with pytest.raises(TypeError):
        qel.QEL.fit([1.0, 2.0, 3.0, 5.0], 0.0)


# --- the fit does not depend on the sample's scale ---------------------------

SCALED_SAMPLE = stats.norminvgauss(1.2, 0.4, loc=2.0, scale=3.0).rvs(size=4000, random_state=np.random.default_rng(11))
HELD = {"free": {}, "floc": {"floc": 2.0}, "fscale": {"fscale": 3.0}}


@pytest.fixture(scope="module")
def unscaled_fits():
    return {name: qel.QEL.fit(SCALED_SAMPLE, **kwargs) for name, kwargs in HELD.items()}


# Sample moments formed as plain powers overflowed (fourth powers beyond
# 1e77) or underflowed (squares below 1e-154): every factor here failed
# with "the log-likelihood is not finite at the starting point".
@pytest.mark.parametrize("exponent", [-150, -140, -120, -100, -80, -77, -60, -40, -20, -5, -1, 1, 5, 20, 40, 60, 77, 80,
                                      100, 120, 140, 150])
@pytest.mark.parametrize("held", list(HELD))
def test_fit_is_scale_invariant(exponent, held, unscaled_fits):
    factor = 10.0**exponent
    kwargs = {name: value * factor for name, value in HELD[held].items()}
    a, b, loc, scale = qel.QEL.fit(SCALED_SAMPLE * factor, **kwargs)
    a0, b0, loc0, scale0 = unscaled_fits[held]
    assert a == pytest.approx(a0, rel=1e-8) and b == pytest.approx(b0, rel=1e-8)
    # Relative alone: at 1e-150 any loc and scale are within pytest's
    # default absolute tolerance.
    assert loc == pytest.approx(loc0 * factor, rel=1e-8, abs=0)
    assert scale == pytest.approx(scale0 * factor, rel=1e-8, abs=0)
    if held != "free":
        assert kwargs.get("floc", loc) == loc and kwargs.get("fscale", scale) == scale


@pytest.mark.parametrize("power", [-1000, -500, -1, 1, 500, 900])
def test_fit_of_a_sample_scaled_by_a_power_of_two_is_the_same_bit_for_bit(power, unscaled_fits):
    # The sample is standardised after scaling by the power of two at its
    # largest magnitude, which makes such a factor exact.
    a, b, loc, scale = qel.QEL.fit(np.ldexp(SCALED_SAMPLE, power))
    a0, b0, loc0, scale0 = unscaled_fits["free"]
    assert (a, b, loc, scale) == (a0, b0, math.ldexp(loc0, power), math.ldexp(scale0, power))


def test_fit_of_a_sample_at_the_ends_of_the_double_range():
    # Values up to near the largest double, and a sample whose deviations
    # are a few units in the last place of its values.
    huge = SCALED_SAMPLE / np.max(np.abs(SCALED_SAMPLE)) * 1.5e308
    a, b, loc, scale = qel.QEL.fit(huge)
    a0, b0, _, _ = qel.QEL.fit(SCALED_SAMPLE)
    assert a == pytest.approx(a0, rel=1e-8) and b == pytest.approx(b0, rel=1e-8) and math.isfinite(scale)
    narrow = 1.0 + np.round(SCALED_SAMPLE * 4) * 2.0**-52
    result = qel.QEL.fit(narrow)
    assert all(math.isfinite(v) for v in result) and result[3] > 0


# --- a climb that cannot form a direction says so ----------------------------


def quadratic(hessian_at):
    """-(v - 3)^2 in one coordinate, with the Hessian hessian_at(v)."""
    return lambda v: (-(v[0] - 3.0) ** 2, [-2.0 * (v[0] - 3.0)], [hessian_at(v[0])])


@pytest.mark.parametrize(
    "objective, start, iteration",
    [
        (quadratic(lambda v: np.nan), [0.0], 0),
        (quadratic(lambda v: np.inf), [0.0], 0),
        # Steps of 2 (the longest taken at once) from -10 reach 2 at the
        # sixth iteration, where the Hessian turns NaN.
        (quadratic(lambda v: -2.0 if abs(v - 3.0) > 1.0 else np.nan), [-10.0], 6),
    ],
    ids=["nan", "inf", "nan at the sixth iteration"],
)
def test_fit_ends_with_an_error_naming_the_iteration_when_no_damping_works(objective, start, iteration):
    with pytest.raises(RuntimeError, match=f"^fit: no Newton direction at iteration {iteration}: the Hessian"):
        hooks.maximise(objective, start)


def test_a_converged_point_needs_no_direction():
    # The gradient already meets the test: the point is returned as it is,
    # whatever the Hessian.
    assert hooks.maximise(quadratic(lambda v: np.nan), [3.0 + 1e-14]) == [3.0 + 1e-14]
    assert hooks.maximise(quadratic(lambda v: -2.0), [0.0]) == [3.0]
