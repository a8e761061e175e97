"""qel_scipy.norminvgauss against scipy.stats.norminvgauss: the same calls on
both, unbound and frozen, asserting the same result types, shapes and
conventions, and values within SciPy's own accuracy."""

import warnings

import numpy as np
import pandas as pd
import pytest
from scipy import stats

import qel_scipy
from conftest import exact_value, quad_tail

OURS = qel_scipy.norminvgauss
PEER = stats.norminvgauss

# Largest differences allowed against SciPy, which integrates cdf and sf
# by quad and inverts them numerically (its ppf error is near 1e-10): rtol,
# atol for each method.
TOLERANCE = {
    "pdf": (1e-13, 0.0),
    "logpdf": (1e-13, 1e-15),
    "cdf": (1e-10, 1e-12),
    "sf": (1e-10, 1e-12),
    "logcdf": (1e-10, 1e-12),
    "logsf": (1e-10, 1e-12),
    "ppf": (1e-9, 1e-10),
    "isf": (1e-9, 1e-10),
    "mean": (1e-14, 0.0),
    "var": (1e-14, 0.0),
    "std": (1e-14, 0.0),
    "median": (1e-9, 1e-10),
    # SciPy integrates -f log f by quad.
    "entropy": (1e-10, 0.0),
}
STATISTIC_NAMES = ["mean", "var", "std", "median", "entropy"]
X_METHODS = ["pdf", "logpdf", "cdf", "logcdf", "sf", "logsf"]
Q_METHODS = ["ppf", "isf"]

X = np.array([-2.5, -0.7, 0.0, 0.3, 1.9, 4.0])
Q = np.array([0.001, 0.2, 0.5, 0.77, 0.999])

# (id, first argument for x methods, for q methods, a, b, loc, scale)
CASES = [
    ("scalars", 0.3, 0.3, 1.5, 0.5, 0.0, 1.0),
    ("python ints", 1, 0.5, 2, 1, 0, 1),
    ("numpy scalars", np.float32(0.3), np.float32(0.25), np.float64(1.5), np.int64(0), np.float32(1.0), 2),
    ("0-d arrays", np.array(0.3), np.array(0.9), np.array(1.5), 0.5, 0.0, 1.0),
    ("lists", [-1.0, 0.0, 2.0], [0.1, 0.5, 0.9], 1.5, 0.5, 0.0, 1.0),
    ("float32 array", X.astype(np.float32), Q.astype(np.float32), 1.5, -0.5, 0.0, 1.0),
    ("int array", np.array([-2, 0, 3]), np.array([0, 1]), 1.0, 0.2, 0.0, 1.0),
    ("2-D", X.reshape(2, 3), np.linspace(0.05, 0.95, 6).reshape(3, 2), 1.5, 0.5, 0.0, 1.0),
    ("column against a row of a", X[:, None], Q[:, None], np.array([0.6, 1.5, 3.0]), 0.3, 0.0, 1.0),
    ("per-element a and b", X, Q[:, None], np.array([0.6, 1.5, 3.0, 1.5, 0.6, 2.0]),
     np.array([0.1, 0.5, -2.0, 0.5, 0.1, 1.2]), 0.0, 1.0),
    ("per-element loc and scale", X, Q, 1.5, 0.5, np.linspace(-1, 1, 6), np.linspace(0.5, 3.0, 6)),
    ("3-D broadcast", X.reshape(1, 2, 3), Q.reshape(5, 1, 1), np.array([[1.0], [3.0]]), 0.5, 1.0,
     np.array([1.0, 2.0, 4.0])),
    ("invalid a", X, Q, np.array([-1.0, 0.0, 1.5, np.nan, 0.5, 2.0]), 0.0, 0.0, 1.0),
    ("invalid b", X, Q, 1.5, np.array([1.5, -1.5, 2.0, np.nan, 0.5, -0.1]), 0.0, 1.0),
    ("invalid scale", X, Q, 1.5, 0.5, 0.0, np.array([0.0, -1.0, 1.0, np.nan, 2.0, 1.0])),
    ("x and q outside, at the ends and NaN", np.array([-np.inf, np.inf, np.nan, 0.0]),
     np.array([0.0, 1.0, -0.5, 1.5, np.nan, 0.3]), 1.5, 0.5, 0.0, 1.0),
    ("empty", np.array([]), np.array([]), 1.5, 0.5, 0.0, 1.0),
    ("empty 2-D against parameters", np.zeros((0, 3)), np.zeros((0, 3)), np.array([1.0, 2.0, 3.0]), 0.5, 0.0, 1.0),
    ("pandas Series", pd.Series([-1.0, 0.5, 2.0]), pd.Series([0.2, 0.6]), 1.5, 0.5, 0.0, 1.0),
]
# Where a parameter has x's six elements, q is stretched to six to match.


def peer_call(fn, *args, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fn(*args, **kwargs)


def assert_same(ours, theirs, method, args=None):
    """Same type, shape and dtype, NaN and infinities in the same places,
    finite values within SciPy's accuracy; where they differ by more, an
    independent quadrature says which is right, and it must be qel (to
    1e-12 for the cumulative methods, on the target probability for the
    quantiles)."""
    assert type(ours) is type(theirs), (type(ours), type(theirs))
    ours, theirs = np.asarray(ours), np.asarray(theirs)
    assert ours.shape == theirs.shape and ours.dtype == theirs.dtype == np.float64
    np.testing.assert_array_equal(np.isnan(ours), np.isnan(theirs))
    np.testing.assert_array_equal(np.isposinf(ours), np.isposinf(theirs))
    np.testing.assert_array_equal(np.isneginf(ours), np.isneginf(theirs))
    rtol, atol = TOLERANCE[method]
    finite = np.isfinite(theirs)
    apart = finite & ~np.isclose(ours, theirs, rtol=rtol, atol=atol)
    if not apart.any():
        return
    assert args is not None and method in TOLERANCE and method not in STATISTIC_NAMES, (ours[apart], theirs[apart])
    broadcast = np.broadcast_arrays(*(np.asarray(v, dtype=float) for v in args))
    for index in zip(*np.nonzero(apart)):
        point = [float(v[index]) for v in broadcast]
        if method in Q_METHODS:
            # The tail on p's own side at qel's quantile hits its target:
            # the quantile is unique, so SciPy's is the one off.
            p, params = point[0], tuple(point[1:])
            upper = (method == "isf") == (p <= 0.5)
            target = p if p <= 0.5 else 1 - p
            tail = quad_tail(params, float(ours[index]), upper=upper)
            assert abs(tail - target) <= 1e-11 * target, (index, ours[index], theirs[index], tail, target)
            continue
        exact = exact_value(method, *point)
        assert abs(ours[index] - exact) <= 1e-12 * max(1.0, abs(exact)), (index, ours[index], exact)
        assert abs(ours[index] - exact) < abs(theirs[index] - exact), (index, ours[index], theirs[index], exact)

def arguments(case, method):
    _, x, q, a, b, loc, scale = case
    if method not in Q_METHODS:
        return x, a, b, loc, scale
    if np.ndim(q) == 1 and any(np.ndim(p) == 1 and np.size(p) == 6 and np.size(q) != 6 for p in (a, b, loc, scale)):
        q = np.resize(q, 6)
    return q, a, b, loc, scale


@pytest.mark.parametrize("method", X_METHODS + Q_METHODS)
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_unbound_methods_as_scipy(case, method):
    first, a, b, loc, scale = arguments(case, method)
    ours = getattr(OURS, method)(first, a, b, loc, scale)
    theirs = peer_call(getattr(PEER, method), first, a, b, loc, scale)
    assert_same(ours, theirs, method, (first, a, b, loc, scale))


@pytest.mark.parametrize("method", X_METHODS + Q_METHODS)
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_frozen_methods_as_scipy(case, method):
    first, a, b, loc, scale = arguments(case, method)
    ours = getattr(OURS(a, b, loc=loc, scale=scale), method)(first)
    theirs = peer_call(lambda: getattr(PEER(a, b, loc=loc, scale=scale), method)(first))
    assert_same(ours, theirs, method, (first, a, b, loc, scale))


def test_keywords_as_scipy():
    ours = OURS.cdf(x=[0.1, 0.4], a=1.5, b=0.5, loc=0.2, scale=3.0)
    assert_same(ours, PEER.cdf(x=[0.1, 0.4], a=1.5, b=0.5, loc=0.2, scale=3.0), "cdf")
    assert_same(OURS.ppf(q=0.3, a=1.5, b=0.5), PEER.ppf(q=0.3, a=1.5, b=0.5), "ppf")


# Parameters for the statistics: scalars, arrays with an invalid element,
# broadcast loc and scale.
STAT_PARAMS = [
    ("scalars", 1.5, 0.5, 0.0, 1.0),
    ("loc and scale", 0.8, -0.3, 2.0, 3.0),
    ("arrays with invalid elements", np.array([1.5, 0.6, 7.0, 1.0, -1.0]), np.array([0.5, 0.1, -6.0, 1.0, 0.0]),
     0.0, 1.0),
    ("broadcast", np.array([[1.0], [3.0]]), 0.5, np.array([0.0, 1.0, -1.0]), 2.0),
    ("invalid scale", 1.5, 0.5, 0.0, -1.0),
]
@pytest.mark.parametrize("name", ["mean", "var", "std", "median", "entropy"])
@pytest.mark.parametrize("params", STAT_PARAMS, ids=[p[0] for p in STAT_PARAMS])
def test_statistics_as_scipy(params, name):
    _, a, b, loc, scale = params
    ours = getattr(OURS, name)(a, b, loc, scale)
    assert_same(ours, peer_call(getattr(PEER, name), a, b, loc, scale), name)
    frozen = getattr(OURS(a, b, loc, scale), name)()
    assert type(frozen) is type(ours)
    np.testing.assert_array_equal(frozen, ours)


@pytest.mark.parametrize("moments", ["mv", "m", "v", "s", "k", "mvsk", "sk", "vsk", ""])
@pytest.mark.parametrize("params", STAT_PARAMS, ids=[p[0] for p in STAT_PARAMS])
def test_stats_as_scipy(params, moments):
    _, a, b, loc, scale = params
    ours = OURS.stats(a, b, loc, scale, moments=moments)
    theirs = peer_call(PEER.stats, a, b, loc, scale, moments=moments)
    assert type(ours) is type(theirs)
    if isinstance(theirs, tuple):
        assert len(ours) == len(theirs)
        for mine, peer in zip(ours, theirs):
            assert type(mine) is type(peer)
            np.testing.assert_allclose(mine, peer, rtol=1e-13, equal_nan=True)
    else:
        np.testing.assert_allclose(ours, theirs, rtol=1e-13, equal_nan=True)
    frozen = OURS(a, b, loc, scale).stats(moments)
    np.testing.assert_array_equal(np.asarray(frozen, dtype=float), np.asarray(ours, dtype=float))


@pytest.mark.parametrize("params", STAT_PARAMS, ids=[p[0] for p in STAT_PARAMS])
def test_support_and_interval_as_scipy(params):
    _, a, b, loc, scale = params
    for ours, theirs in zip(OURS.support(a, b, loc, scale), peer_call(PEER.support, a, b, loc, scale)):
        np.testing.assert_array_equal(ours, theirs)
    for confidence in (0.0, 0.5, 0.95, 1.0, np.array([0.9, 0.99])):
        if np.ndim(confidence) and any(np.ndim(p) for p in (a, b, loc, scale)):
            continue  # shapes that do not broadcast
        ours = OURS.interval(confidence, a, b, loc, scale)
        theirs = peer_call(PEER.interval, confidence, a, b, loc, scale)
        for mine, peer in zip(ours, theirs):
            assert np.shape(mine) == np.shape(peer)
            np.testing.assert_allclose(mine, peer, rtol=1e-9, atol=1e-10, equal_nan=True)
    with pytest.raises(ValueError, match="between 0 and 1"):
        OURS.interval(1.5, 1.5, 0.5)


def test_frozen_object_as_scipy():
    frozen = OURS(1.5, 0.5, loc=1.0, scale=2.0)
    peer = PEER(1.5, 0.5, loc=1.0, scale=2.0)
    assert frozen.args == peer.args and frozen.kwds == peer.kwds
    # As SciPy's: a family of its own (with its own random_state), and the
    # support's ends as a and b.
    assert type(frozen.dist) is type(OURS) and frozen.dist is not OURS
    assert (frozen.a, frozen.b) == (peer.a, peer.b) == (-np.inf, np.inf)
    assert frozen.support() == peer.support()
    for mine, theirs in zip(frozen.interval(0.9), peer.interval(0.9)):
        assert abs(mine - theirs) <= 1e-9 * abs(theirs)
    # Positional loc and scale, as SciPy takes them.
    assert OURS(1.5, 0.5, 1.0, 2.0).cdf(0.4) == frozen.cdf(0.4)


def test_conventions_that_differ_from_qel_objects():
    """The drop-in follows SciPy where QEL's own methods do otherwise."""
    assert OURS.ppf(0.0, 1.5, 0.5) == -np.inf and OURS.ppf(1.0, 1.5, 0.5) == np.inf
    assert np.isnan(OURS.ppf(-0.1, 1.5, 0.5)) and np.isnan(OURS.ppf(1.1, 1.5, 0.5))
    assert np.isnan(OURS.cdf(np.nan, 1.5, 0.5))
    assert np.isnan(OURS.pdf(0.3, 1.5, 2.0)) and np.isnan(OURS.cdf(0.3, 1.5, 0.5, scale=0.0))


def test_mismatched_shapes_raise_as_numpy_does():
    with pytest.raises(ValueError, match="broadcast"):
        OURS.cdf(np.zeros(3), np.ones(2) * 1.5, 0.5)
    # A string is no number: a TypeError, as SciPy's.
    with pytest.raises(TypeError):
        OURS.cdf("x", 1.5, 0.5)
