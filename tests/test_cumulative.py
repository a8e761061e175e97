"""The cumulative distribution: quadrature of the density between cut-offs
60 scales either side of loc."""

import math

import mpmath
import numpy as np
import pytest

import qel

from conftest import cutoffs, group_by_params, load_reference

REFERENCE = group_by_params(load_reference("cdf"))


@pytest.mark.parametrize("params", sorted(REFERENCE), ids=str)
def test_cdf_matches_mpmath_integration(params):
    rows = REFERENCE[params]
    x = np.array([row["x"] for row in rows])
    got = qel.QEL(*params).cdf(x)
    for row, value in zip(rows, got):
        expected = mpmath.mpf(row["cdf"])
        assert abs(value - expected) < 1e-11, (row["x"], value, row["cdf"])


@pytest.mark.parametrize(
    "params",
    [(1.5, 0.5, 0.0, 1.0), (1.5, 0.5, 100.0, 1.0), (2.0, -1.0, -7.0, 100.0), (1.5, 0.5, 3.0, 0.01), (1.5, 0.5, 0.0, -2.0)],
    ids=str,
)
def test_exact_zero_and_one_outside_and_at_the_cutoffs(params):
    lower, upper = cutoffs(params[2], params[3])
    x = [-np.inf, math.nextafter(lower, -np.inf), lower, upper, math.nextafter(upper, np.inf), np.inf]
    got = qel.QEL(*params).cdf(x)
    assert list(got) == [0.0, 0.0, 0.0, 1.0, 1.0, 1.0]


def test_continuous_where_the_two_tails_meet():
    # Left of loc the left tail is integrated, from loc on one minus the
    # right tail; both must describe the same distribution.
    for params in [(1.5, 0.5, 0.0, 100.0), (1.5, 0.5, 20000.0, 1.0), (50.0, 49.0, -1.0, 0.5)]:
        loc = params[2]
        below, at = qel.QEL(*params).cdf([math.nextafter(loc, -np.inf), loc])
        assert abs(at - below) < 1e-11, (params, below, at)


def test_nan_input_raises_the_quadrature_domain_error(default_qel):
    with pytest.raises(ValueError) as caught:
        default_qel.cdf([0.5, np.nan])
    assert str(caught.value) == (
        "Error in function tanh_sinh<double>::integrate: "
        "The domain of integration is not sensible; please check the bounds."
    )


def test_negative_a_fails_inside_the_cutoffs_only():
    q = qel.QEL(-1.5, 0.5)
    np.testing.assert_array_equal(q.cdf([-np.inf, -61.0, -60.0, 60.0, 61.0]), [0.0, 0.0, 0.0, 1.0, 1.0])
    with pytest.raises(ValueError, match="must be non-negative, complex number result not supported"):
        q.cdf([0.5])


def test_nan_densities_count_as_zero():
    # |b| > a makes every density NaN; the integrand takes them as 0.
    q = qel.QEL(1.5, 2.0)
    np.testing.assert_array_equal(q.cdf([-59.0, -1.0, -1e-300, 0.0, 1.0, 59.0]), [0.0, 0.0, 0.0, 1.0, 1.0, 1.0])


def test_non_decreasing_over_a_fine_grid():
    for params in [(1.5, 0.5, 0.0, 1.0), (0.8, -0.3, 2.0, 3.0), (50.0, 49.0, 0.0, 1.0), (1.5, 0.5, 20000.0, 1.0)]:
        lower, upper = cutoffs(params[2], params[3])
        x = np.linspace(params[2] - 10 * params[3], upper, 4001)
        f = qel.QEL(*params).cdf(x)
        assert f[-1] == 1.0
        # From loc on the result is one minus an integral near 1, good to the
        # quadrature's relative tolerance of 1e-12.
        assert np.all(np.diff(f) >= -1e-13), params
