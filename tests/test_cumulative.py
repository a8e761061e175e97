"""The cumulative distribution: quadrature of the density between cut-offs
60 scales either side of loc, or further out where a tail is heavy, switching
from the lower to the upper tail at loc or, where little or nearly all mass
lies below loc, at the median."""

import math

import mpmath
import numpy as np
import pytest

import qel

from conftest import cutoffs, expected_cdf, group_by_params, load_reference

REFERENCE = group_by_params(load_reference("tails"))


@pytest.mark.parametrize("params", sorted(REFERENCE), ids=str)
def test_cdf_matches_mpmath_integration(params):
    rows = REFERENCE[params]
    x = np.array([row["x"] for row in rows])
    got = qel.QEL(*params).cdf(x)
    for row, value in zip(rows, got):
        expected = expected_cdf(row)
        assert abs(value - expected) < 1e-11, (row["x"], value, expected)
        # Relative accuracy too wherever the lower tail is not negligible.
        if expected >= 1e-12:
            assert abs(value / expected - 1) < 1e-9, (row["x"], value, expected)


# Heavy tails, strong skew and large a: cut-offs far beyond 60 scales, or the
# switch at the median.
MOVED = [
    (0.1, 0.09, 0.0, 1.0),
    (0.002, 0.001, 0.0, 1.0),
    (1.0, -0.999, 5.0, 2.0),
    (50.0, 49.0, 0.0, 1.0),
    (1000.0, 999.0, 0.0, 1.0),
    (1000.0, -999.0, 3.0, 0.5),
    (200.0, 0.0, 10000.0, 1.0),
    (59.0, 55.3125, 0.0, 65.0),
]


@pytest.mark.parametrize("params", MOVED, ids=str)
def test_moved_layouts_are_proper_distribution_functions(params):
    # In [0, 1], non-decreasing over a dense grid that crosses loc, the bulk
    # and the switch, exactly 0 and 1 far enough out, and no element raises
    # (the density turns subnormal well inside the cut-offs of light tails).
    a, b, loc, scale = params
    g = math.sqrt(a * a - b * b)
    mean, sd = b / g, a / g**1.5
    y = np.concatenate([np.linspace(-400, 400, 8001), np.linspace(mean - 12 * sd, mean + 12 * sd, 8001),
                        np.linspace(-1e5, 1e5, 2001)])
    x = np.sort(loc + scale * y)
    f = qel.QEL(*params).cdf(np.concatenate([x, [loc - 1e9 * scale, loc + 1e9 * scale]]))
    assert list(f[-2:]) == [0.0, 1.0]
    f = f[:-2]
    assert f.min() >= 0.0 and f.max() <= 1.0
    assert np.all(np.diff(f) >= -1e-13), x[np.argmin(np.diff(f))]


@pytest.mark.parametrize(
    "params, x",
    [
        # Where the engine used to refuse a tail it had trimmed.
        ((50.0, 49.0, 0.0, 1.0), np.linspace(-7.5008, -7.4997, 201)),
        ((200.0, 0.0, 0.0, 1.0), np.concatenate([np.linspace(4.5725, 4.578, 201), -np.linspace(4.5725, 4.578, 201)])),
        ((59.0, 55.3125, 0.0, 65.0), np.linspace(-8 * 65, 8 * 65, 2001)),
    ],
    ids=str,
)
def test_subnormal_tails_give_a_value(params, x):
    f = qel.QEL(*params).cdf(x)
    assert np.all((f >= 0) & (f <= 1))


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
