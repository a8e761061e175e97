"""The clamped cubic spline over evenly spaced knots, through the test-only
module that exposes it."""

import math

import numpy as np
import pytest

from _qel_test_hooks import CubicSpline


def spline(x, y):
    return CubicSpline(np.asarray(x, dtype=float), np.asarray(y, dtype=float))


def test_two_knots_give_the_straight_line():
    s = spline([1.0, 3.0], [2.0, 6.0])
    for u, want in [(1.5, 3.0), (2.0, 4.0), (2.9, 5.8)]:
        assert s.evaluate(u) == pytest.approx(want, abs=1e-15)


@pytest.mark.parametrize(
    "x, y, f",
    [
        (np.linspace(-2, 2, 9), np.full(9, 3.25), lambda u: 3.25),
        (np.linspace(-2, 2, 9), 0.5 * np.linspace(-2, 2, 9) - 1, lambda u: 0.5 * u - 1),
        (np.linspace(0, 10, 101), -3 * np.linspace(0, 10, 101) + 7, lambda u: -3 * u + 7),
    ],
    ids=["constant", "line", "long line"],
)
def test_constant_and_linear_data_are_reproduced(x, y, f):
    s = spline(x, y)
    for u in np.linspace(x[0], x[-1], 57):
        assert s.evaluate(u) == pytest.approx(f(u), abs=1e-13)


def test_knot_values_clamping_and_nan():
    x = np.linspace(-5.0, 5.0, 41)
    y = np.sin(x) + 0.1 * x**2
    s = spline(x, y)
    for xi, yi in zip(x, y):
        assert s.evaluate(xi) == pytest.approx(yi, abs=1e-14)
    assert s.evaluate(-5.0) == y[0] and s.evaluate(-7.0) == y[0] and s.evaluate(-math.inf) == y[0]
    assert s.evaluate(5.0) == y[-1] and s.evaluate(9.0) == y[-1] and s.evaluate(math.inf) == y[-1]
    assert math.isnan(s.evaluate(math.nan))
    # Just below the last knot the offset can round up to the knot count;
    # it must be evaluated on the last interval.
    u = math.nextafter(5.0, -math.inf)
    assert s.evaluate(u) == pytest.approx(y[-1], abs=1e-12)


def test_smooth_function_interpolated_to_fourth_order():
    # A clamped spline with exact end slopes would be O(h^4); the secant end
    # slopes cost accuracy near the ends only.
    f = np.cos
    for n, tol in [(21, 2e-4), (81, 1e-6)]:
        x = np.linspace(0.0, 3.0, n)
        s = spline(x, f(x))
        u = np.linspace(0.5, 2.5, 301)
        err = max(abs(s.evaluate(ui) - f(ui)) for ui in u)
        assert err < tol, (n, err)


@pytest.mark.parametrize(
    "x, y, message",
    [
        (np.zeros((2, 2)), np.zeros(4), "x and y arrays must be one-dimensional"),
        (np.zeros(4), np.zeros((2, 2)), "x and y arrays must be one-dimensional"),
        # The dimension check comes before the length check.
        (np.zeros((3, 1)), np.zeros(4), "x and y arrays must be one-dimensional"),
        (np.arange(3.0), np.zeros(4), "x and y arrays must have the same length"),
        # The length check comes before the count check.
        (np.zeros(1), np.zeros(0), "x and y arrays must have the same length"),
        (np.zeros(0), np.zeros(0), "At least two data points are required for spline interpolation"),
        (np.zeros(1), np.zeros(1), "At least two data points are required for spline interpolation"),
        (np.array([0.0, 1.0, 2.02]), np.zeros(3), "x array is not evenly spaced"),
        (np.array([0.0, 1.0, 2.0, 3.0, 3.5]), np.zeros(5), "x array is not evenly spaced"),
    ],
)
def test_construction_errors_in_order(x, y, message):
    with pytest.raises(RuntimeError) as caught:
        CubicSpline(x, y)
    assert str(caught.value) == message


def test_spacing_tolerance_is_absolute_and_nan_passes():
    # Construction is the check: each would raise the spacing error if refused.
    near = spline([0.0, 1.0, 2.01], [0.0, 1.0, 2.0])  # deviation just under 0.01
    assert near.evaluate(0.0) == 0.0 and near.evaluate(2.01) == 2.0
    spline([0.0, 1.0, math.nan, 3.0], [0.0, 1.0, 2.0, 3.0])  # a NaN deviation is not "greater"


def test_strided_input_is_read_through_its_stride():
    x = np.linspace(0.0, 4.0, 9)
    y = x**3
    wide_x = np.repeat(x, 2)[::2]
    wide_y = np.repeat(y, 2)[::2]
    a, b = spline(x, y), spline(wide_x, wide_y)
    for u in np.linspace(0.1, 3.9, 23):
        assert a.evaluate(u) == b.evaluate(u)
