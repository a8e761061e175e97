"""qel's family through SciPy's distribution infrastructure
(scipy.stats.make_distribution), against SciPy's own
make_distribution(stats.norminvgauss) and stored mpmath values."""

import warnings

import numpy as np
import pytest
from scipy import stats

from qel_scipy import NormalInverseGaussian, norminvgauss

from conftest import exact_value, expected_cdf, load_reference, quad_tail

OURS = stats.make_distribution(NormalInverseGaussian())
with warnings.catch_warnings():
    warnings.simplefilter("ignore")
    PEER = stats.make_distribution(stats.norminvgauss)

# Shapes where SciPy's quad-based cdf is accurate to 1e-12 in the bulk.
SHAPES = [(1.5, 0.5), (3.0, -1.0), (1.0, 0.2)]
X = np.array([-2.0, -0.5, 0.0, 0.4, 1.3, 3.0])
P = np.array([0.01, 0.3, 0.5, 0.8, 0.99])


def peer_call(fn, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fn(*args)


@pytest.mark.parametrize("method, points", [
    ("pdf", X), ("logpdf", X), ("cdf", X), ("ccdf", X), ("logcdf", X), ("logccdf", X), ("icdf", P), ("iccdf", P),
])
@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_methods_as_scipys_own_family(shape, method, points):
    """Equal to SciPy's family to 1e-12 relative; where they differ by
    more, an independent quadrature shows qel's the nearer (within 1e-12)."""
    a, b = shape
    ours = getattr(OURS(a=a, b=b), method)(points)
    theirs = peer_call(getattr(PEER(a=a, b=b), method), points)
    assert ours.shape == theirs.shape
    apart = ~np.isclose(ours, theirs, rtol=1e-12, atol=1e-15)
    for i in np.nonzero(apart)[0]:
        assert method not in ("pdf", "logpdf"), (points[i], ours[i], theirs[i])
        if method in ("icdf", "iccdf"):
            p = points[i]
            upper = (method == "iccdf") == (p <= 0.5)
            target = p if p <= 0.5 else 1 - p
            assert abs(quad_tail((a, b, 0.0, 1.0), ours[i], upper) - target) <= 1e-11 * target
            continue
        name = {"ccdf": "sf", "logccdf": "logsf"}.get(method, method)
        exact = exact_value(name, points[i], a, b, 0.0, 1.0)
        assert abs(ours[i] - exact) <= 1e-12 * max(1.0, abs(exact)), (points[i], ours[i], exact)
        assert abs(ours[i] - exact) < abs(theirs[i] - exact), (points[i], ours[i], theirs[i], exact)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_moments_median_and_entropy_as_scipys_own_family(shape):
    a, b = shape
    ours, theirs = OURS(a=a, b=b), PEER(a=a, b=b)
    for name in ("mean", "variance", "skewness", "kurtosis", "median", "entropy"):
        np.testing.assert_allclose(getattr(ours, name)(), peer_call(getattr(theirs, name)), rtol=1e-12)


def test_stored_tails_through_the_infrastructure():
    """Stored mpmath cdf values of every parameter set, loc and scale by the
    infrastructure's own transformation: where SciPy's family is within
    1e-12 of them, so is qel's; elsewhere qel's is the nearer."""
    rows = [r for r in load_reference("tails") if abs(float(expected_cdf(r))) > 1e-300]
    for row in rows:
        a, b, loc, scale = row["params"]
        exact = float(expected_cdf(row))
        ours = float((OURS(a=a, b=b) * scale + loc).cdf(row["x"]))
        assert abs(ours - exact) <= 1e-12 * exact, (row, ours)
        # Equal to the drop-in's value for the same parameters.
        assert abs(ours - norminvgauss.cdf(row["x"], a, b, loc, scale)) <= 1e-15 * exact


def test_b_lies_between_minus_a_and_a():
    """qel's domain for b is (-a, a). SciPy's own family takes b anywhere
    and gives NaN beyond a; at b = +-a it returns a number."""
    for b in (1.0, -1.0, 1.5, -3.0, np.nan):
        assert np.isnan(OURS(a=1.0, b=b).cdf(0.0))
    for b in (1.5, -3.0, np.nan):
        assert np.isnan(peer_call(PEER(a=1.0, b=b).cdf, 0.0))
    assert np.isnan(OURS(a=-1.0, b=0.0).pdf(0.0))
    mixed = OURS(a=np.array([1.5, 1.0, 1.0]), b=np.array([0.5, 1.0, -0.999]))
    values = mixed.cdf(0.3)
    assert np.isnan(values[1]) and np.isfinite(values[[0, 2]]).all()


def test_broadcast_parameters_and_shapes():
    a = np.array([[1.0], [2.0], [4.0]])
    b = np.array([0.3, -0.6])
    ours, theirs = OURS(a=a, b=b), PEER(a=a, b=b)
    assert ours.cdf(0.2).shape == (3, 2)
    np.testing.assert_allclose(ours.cdf(0.2), peer_call(theirs.cdf, 0.2), rtol=1e-12)
    x = np.linspace(-1, 1, 4).reshape(4, 1, 1)
    np.testing.assert_allclose(ours.pdf(x), peer_call(theirs.pdf, x), rtol=1e-13)
    assert ours.support()[0].shape == (3, 2)


def test_samples_shape_and_distribution():
    X = OURS(a=np.array([1.5, 0.8]), b=np.array([0.5, -0.3]))
    draws = X.sample((50_000,), rng=np.random.default_rng(4))
    assert draws.shape == (50_000, 2)
    for k, (a, b) in enumerate([(1.5, 0.5), (0.8, -0.3)]):
        assert stats.kstest(draws[:, k], stats.norminvgauss(a, b).cdf).pvalue > 1e-3
    invalid = OURS(a=np.array([1.5, 1.0]), b=np.array([0.5, 2.0])).sample(3, rng=1)
    assert np.isnan(invalid[:, 1]).all() and np.isfinite(invalid[:, 0]).all()


def test_each_family_made_gets_its_typical_ranges():
    """make_distribution takes the "typical" entries out of the dicts it is
    given: every reading gives fresh ones, so that a second family made
    from the same object keeps the typical ranges the first one took."""
    family = NormalInverseGaussian()
    first = stats.make_distribution(family)
    second = stats.make_distribution(family)
    for made in (first, second):
        parameters = made._parameterizations[0].parameters
        assert (parameters["a"].typical.endpoints, parameters["b"].typical.endpoints) == ((0.5, 5.0), (-0.4, 0.4))
        assert made._variable.typical.endpoints == (-5.0, 5.0)
