"""Partial moments E[X^n; X <= z] and expected shortfall E[X | X <= ppf(q)],
against stored mpmath values (reference/make_risk_reference.py), closed
forms and SciPy's conditional expectation."""

import json
import math
import os

import numpy as np
import pytest
from scipy import stats

import qel

from conftest import group_by_params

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
    for n in (-1, 3):
        with pytest.raises(ValueError, match=f"partial_moment: n must be 0, 1 or 2, got {n}"):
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
