"""Partial moments E[X^n; X <= z] and expected shortfall E[X | X <= ppf(q)],
against stored mpmath values (reference/make_risk_reference.py), an
independent quadrature of the density on dense grids
(reference/nig_partial_moments.py), closed forms and SciPy's conditional
expectation."""

import json
import math
import os

import numpy as np
import pytest
from scipy import stats

import qel

from conftest import group_by_params
from reference.nig_partial_moments import PartialMomentReference, whole_moment

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "risk_reference.json")) as f:
    REFERENCE = json.load(f)

MOMENTS = group_by_params(REFERENCE["partial_moments"])
SHORTFALLS = group_by_params(REFERENCE["expected_shortfall"])


def relative_errors(got, rows):
    expected = np.array([float(r["value"]) for r in rows])
    return np.abs(got / expected - 1)


@pytest.mark.parametrize("params", sorted(MOMENTS), ids=str)
def test_partial_moments_against_mpmath(params):
    """From far beyond the tail grid (a probability of 1e-30) to the upper
    tail (1 - 1e-6), for n = 0, 1, 2, each within 1e-12 of itself."""
    dist = qel.QEL(*params)
    for n in (0, 1, 2):
        rows = [r for r in MOMENTS[params] if r["n"] == n]
        got = dist.partial_moment(n, np.array([r["z"] for r in rows]))
        errors = relative_errors(got, rows)
        assert errors.max() <= 1e-12, list(zip([r["z"] for r in rows], errors))


@pytest.mark.parametrize("params", sorted(SHORTFALLS), ids=str)
def test_expected_shortfall_against_mpmath(params):
    """q from 1e-10 to 0.5, on the exact quantile of q, within 1e-12."""
    dist = qel.QEL(*params)
    rows = SHORTFALLS[params]
    q = np.array([r["q"] for r in rows])
    errors = relative_errors(dist.expected_shortfall(q), rows)
    assert errors.max() <= 1e-12, list(zip(q, errors))


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (0.5, -0.2, 0.3, 2.0), (20.0, 5.0, -1.0, 0.5)], ids=str)
def test_whole_moments_and_the_limits(params):
    dist = qel.QEL(*params)
    mean, var = dist.stats("mv")
    ends = np.array([-np.inf, np.inf])
    np.testing.assert_array_equal(dist.partial_moment(0, ends), [0.0, 1.0])
    np.testing.assert_array_equal(dist.partial_moment(1, ends), [0.0, mean])
    assert dist.partial_moment(2, ends)[0] == 0.0
    assert dist.partial_moment(2, ends)[1] == pytest.approx(var + mean * mean, rel=1e-15)
    assert dist.expected_shortfall([1.0])[0] == mean
    # Order 0 is the cumulative distribution itself.
    x = dist.ppf(np.linspace(0.01, 0.99, 25))
    np.testing.assert_array_equal(dist.partial_moment(0, x), dist.cdf(x))


@pytest.mark.parametrize("params, q", [((1.5, 0.5, 0.0, 1.0), 0.01), ((0.5, -0.2, 0.3, 2.0), 0.05),
                                       ((3.0, -1.0, 0.1, 0.02), 0.025)], ids=str)
def test_expected_shortfall_agrees_with_scipys_conditional_expectation(params, q):
    a, b, loc, scale = params
    peer = stats.norminvgauss(a, b, loc=loc, scale=scale)
    expected = peer.expect(lambda x: x, lb=-np.inf, ub=peer.ppf(q), conditional=True)
    assert qel.QEL(*params).expected_shortfall([q])[0] == pytest.approx(expected, rel=1e-7)


def test_shortfall_is_a_value_of_x_below_the_quantile():
    """No change of sign: the shortfall of a loss is negative, below the
    quantile, and rises to the mean as q goes to 1."""
    dist = qel.QEL(1.5, 0.5, 0.0, 1.0)
    q = np.array([1e-6, 0.01, 0.1, 0.5, 0.9, 0.999])
    es = dist.expected_shortfall(q)
    assert np.all(es < dist.ppf(q)) and np.all(np.diff(es) > 0) and es[0] < es[1] < 0
    assert es[-1] < dist.mean()


def test_bad_inputs():
    dist = qel.QEL(1.5, 0.5)
    # SciPy's moment(order) raises ValueError for a negative order.
    for n in (-1, 1001):
        with pytest.raises(ValueError, match=f"partial_moment: n must be an integer from 0 to 1000, got {n}"):
            dist.partial_moment(n, [0.0])
    with pytest.raises(TypeError):
        dist.partial_moment(1.5, [0.0])
    got = dist.expected_shortfall([0.0, -0.1, 1.5, np.nan, np.inf, -np.inf])
    assert np.all(np.isnan(got))
    for n in (0, 1, 2):
        assert np.isnan(dist.partial_moment(n, [np.nan])[0])
    # Scalars and any shape, element by element as the flat call.
    q = np.array([[0.01, 0.05], [0.2, 0.5]])
    np.testing.assert_array_equal(dist.expected_shortfall(q), dist.expected_shortfall(q.ravel()).reshape(2, 2))
    assert type(dist.partial_moment(1, 0.0)) is np.float64
    assert dist.partial_moment(1, 0.0) == dist.partial_moment(1, [0.0])[0]
    assert dist.expected_shortfall(np.empty(0)).shape == (0,)


@pytest.mark.parametrize("params", [(1.5, 2.0, 0.0, 1.0), (-1.0, 0.0, 0.0, 1.0), (1.5, 0.5, 0.0, 0.0),
                                    (1.5, 0.5, np.nan, 1.0)], ids=str)
def test_invalid_parameters_give_nan(params):
    dist = qel.QEL(*params)
    assert np.all(np.isnan(dist.expected_shortfall([0.01, 0.5, 1.0])))
    for n in (0, 1, 2):
        assert np.all(np.isnan(dist.partial_moment(n, [-1.0, 0.0, np.inf])))


def test_many_elements_across_threads_match_one_by_one():
    """A long call splits over the threads and blocks; every element is what
    it is alone."""
    dist = qel.QEL(0.8, -0.3, 0.0, 1.0)
    q = np.geomspace(1e-12, 0.5, 3001)
    together = dist.expected_shortfall(q)
    alone = np.array([dist.expected_shortfall(q[i : i + 1])[0] for i in range(0, q.size, 100)])
    np.testing.assert_array_equal(together[::100], alone)
    z = dist.ppf(q)
    np.testing.assert_allclose(together, dist.partial_moment(1, z) / dist.partial_moment(0, z), rtol=1e-11)
    assert math.isfinite(together.sum())


# Shapes where a part of a moment is swamped by the rest: b within 1e-9 of
# +-a (a heavy tail on one side carries nearly all of the higher moments,
# 1e13 of the second at (1, 1 - 1e-9), where the part below the median is
# 0.57), small and large a (at 2.9e-10 with b = a - 1e-12 a, the second
# moment above the median came out negative), a loc far from the bulk;
# then random ones.
def _random_sets(count, seed):
    rng = np.random.default_rng(seed)
    sets = []
    for _ in range(count):
        a = 10 ** rng.uniform(-3, 8)
        kind = rng.integers(3)
        rho = rng.uniform(-0.99, 0.99) if kind == 0 else (1 - 10 ** rng.uniform(-9, -2)) * (1 if kind == 1 else -1)
        loc = 0.0 if rng.integers(2) else float(rng.normal() * 10 ** rng.uniform(-3, 3))
        sets.append((float(a), float(rho * a), loc, float(10 ** rng.uniform(-3, 3))))
    return sets


DENSE_SETS = [
    (1.0, 0.999999999, 0.0, 1.0),
    (0.01, 0.00999999999, 0.0, 1.0),
    (1.0, -0.999999999, 0.5, 3.0),
    (1e-3, 0.5e-3, -2.0, 0.25),
    (2.9e-10, 2.9e-10 * (1 - 1e-12), 0.0, 1.0),
    (1e-3, -1e-3 * (1 - 1e-9), 0.3, 2.0),
    (1e3, 1e3 * (1 - 1e-9), 0.0, 1.0),
    (1e5, -3e4, 1e3, 0.01),
    (1e8, 0.5e8, 0.0, 3.0),
    (1.5, 0.5, 0.0, 1.0),
] + _random_sets(15, 27)
ORDERS = [0, 1, 2, 3, 4, 5, 6, 8, 12]


def dense_points(dist):
    """From a probability of 1e-30 in the lower tail (beyond the tail grid)
    to 1e-30 in the upper, quantiles at 300 probabilities a side, and
    around the median and the upper quartile ladders of steps of 1e-7 of
    the scale, where a moment's increments are far below any cancellation."""
    p = np.geomspace(1e-30, 0.5, 300)
    x = np.concatenate([dist.ppf(p), dist.isf(p)])
    for anchor in dist.ppf(np.array([0.5, 0.75])):
        x = np.concatenate([x, anchor + 1e-7 * dist.scale * np.arange(-20, 21)])
    return np.unique(x[np.isfinite(x)])


@pytest.mark.parametrize("params", DENSE_SETS, ids=str)
def test_partial_moments_of_every_order_against_quadrature(params):
    """Every order within 1e-12 of E[|X|^n; X <= x] at every point, against
    the direct quadrature of (loc + scale t)^n f(t); even orders
    non-decreasing in x.  Before the part of a moment was chosen by its
    size, the second moment at (1, 1 - 1e-9) fell from 0.568818 at 2.30 to
    0.560547 at 2.31 (true 0.573726), the whole moment less the part above
    the median rounding away the part below."""
    dist = qel.QEL._quiet(*params)
    x = dense_points(dist)
    reference = PartialMomentReference(*params)
    expected, scale = reference.below(x, ORDERS)
    # Order 0 is the cumulative distribution, which takes y = (x - loc) / scale
    # as rounded (for a = 1e8 its rounding moves the tails by 7e-12).
    rounded = (x - params[2]) * (1.0 / params[3])
    cdf, cdf_scale = reference.below_standardised(rounded.astype(expected.dtype), [0])
    expected[0], scale[0] = cdf[0], cdf_scale[0]
    for k, n in enumerate(ORDERS):
        got = dist.partial_moment(n, x)
        bar = scale[k].astype(float)
        in_range = np.isfinite(bar) & (bar < 1e300)
        errors = np.abs(got - expected[k].astype(float))[in_range] / bar[in_range]
        assert np.all(errors <= 1e-12), (n, x[in_range][np.argmax(errors)], errors.max())
        if n % 2 == 0:
            steps = np.diff(got[in_range])
            assert np.all(steps >= -2e-12 * np.abs(got[in_range][1:])), (n, steps.min())


@pytest.mark.parametrize("params, n, x", [
    ((1.0, 0.999999999, 0.0, 1.0), 2, [2.30, 2.31]),
    ((1.0, 0.999999999, 0.0, 1.0), 1, [2.30, 2.31, 40.0]),
    ((0.01, 0.00999999999, 0.0, 1.0), 2, [0.06, 1.0, 10.0]),
], ids=str)
def test_a_heavy_tail_leaves_the_part_below_its_digits(params, n, x):
    """Rows where the part of the moment above x is 1e13 times the part
    below (the first row gave [0.568818, 0.560547], falling as x rises,
    for [0.568818, 0.573726]), against the quadrature to 1e-12 of
    E[|X|^n; X <= x]."""
    x = np.array(x)
    expected, scale = PartialMomentReference(*params).below(x, [n])
    got = qel.QEL._quiet(*params).partial_moment(n, x)
    np.testing.assert_array_less(np.abs(got - expected[0].astype(float)), 1e-12 * scale[0].astype(float))


def test_the_quadrature_reference_agrees_with_the_stored_mpmath_values():
    """The dense grids' reference against the mixture values in mpmath, to
    1e-15 of E[|X|^n; X <= z]."""
    for params, rows in MOMENTS.items():
        reference = PartialMomentReference(*params)
        for n in (0, 1, 2):
            chosen = [r for r in rows if r["n"] == n]
            signed, absolute = reference.below(np.array([r["z"] for r in chosen]), [n])
            expected = np.array([float(r["value"]) for r in chosen])
            assert np.all(np.abs(signed[0] - expected) <= 1e-15 * absolute[0]), (params, n)


@pytest.mark.parametrize("params", DENSE_SETS[:8], ids=str)
def test_whole_moments_of_every_order(params):
    """At +inf, E[X^n] from the cumulants against the normal variance-mean
    mixture in mpmath, to 1e-12 of E[|X|^n] (the scale of the binomial sum's
    rounding; E[X] at (1, 1 - 1e-9) is the size of its spread's 1e-4)."""
    dist = qel.QEL._quiet(*params)
    for n in (1, 2, 3, 4, 6, 8):
        got = dist.partial_moment(n, np.array([np.inf]))[0]
        expected = float(whole_moment(*params, n))
        # E[|X|^n] for odd n through its bound by Cauchy-Schwarz,
        # E[|X|^(n-1)] E[|X|^(n+1)] >= E[|X|^n]^2.
        absolute = expected if n % 2 == 0 else math.sqrt(float(whole_moment(*params, n - 1) * whole_moment(*params, n + 1)))
        assert abs(got - expected) <= 1e-12 * absolute, (n, got, expected)


@pytest.mark.parametrize("params", DENSE_SETS, ids=str)
def test_expected_shortfall_against_quadrature(params):
    """q from 1e-10 to 1 - 1e-6, to 1e-12 of E[|X| | X <= ppf(q)].  The
    reference is the first partial moment at the quantile over q, with the
    quantile taken at qel's ppf and moved to q's exact one to first order:
    by the probability it misses q by, from the reference's tail on q's side
    (the upper one is the lower one of the mirror, -X).  Before, at
    (0.01, 0.01 - 1e-11), the first moment above the median was the mean
    (2.2e4) less the part above and lost 1e-11 of the shortfall, and near
    q = 1 the mean below the double quantile stood for the mean below the
    exact one, off by 1e-10 at 1 - 1e-6 (the quantile, 3e9, far beyond
    the mean below it, 4.5e3)."""
    a, b, loc, scale = params
    dist = qel.QEL._quiet(*params)
    q = np.concatenate([np.geomspace(1e-10, 0.5, 40), 1 - np.geomspace(0.5, 1e-6, 40)[1:]])
    x = dist.ppf(q)
    (cdf, first), (_, first_abs) = PartialMomentReference(*params).below(x, [0, 1])
    above = PartialMomentReference(a, -b, -loc, scale).below(-x, [0])[0][0]
    exact = q.astype(first.dtype)
    missed = np.where(q > 0.5, above - (1 - exact), exact - cdf)
    moved = first + x.astype(first.dtype) * missed
    expected = (moved / q).astype(float)
    scale = (first_abs / q).astype(float)
    errors = np.abs(dist.expected_shortfall(q) - expected) / scale
    assert np.all(errors <= 1e-12), (q[np.argmax(errors)], errors.max())

