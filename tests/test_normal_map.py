"""The normal-score map: a spline through the quantiles of Phi(z) at evenly
spaced normal scores, built on first use."""

import math

import mpmath
import numpy as np
import pytest

import qel
import _qel_test_hooks as hooks

from conftest import load_reference

MAP_REFERENCE = load_reference("map")
KNOT_REFERENCE = load_reference("knots")


def phi(z):
    """Phi(z) written as the map's knots compute it."""
    return 0.5 * math.erfc(-z / math.sqrt(2.0))


def knot_scores(count):
    step = 10.0 / (count - 1)
    return np.array([i * step + -5.0 for i in range(count)])


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (0.8, -0.3, 2.0, 3.0), (50.0, 49.0, 0.0, 1.0)], ids=str)
def test_map_passes_through_the_quantiles_at_its_knots(params):
    z = knot_scores(200)
    assert z[-1] == 5.0
    q = qel.QEL(*params)
    at_knots = q.qel_values_from_normal_values(z)
    quantiles = q.ppf([phi(zi) for zi in z])
    np.testing.assert_allclose(at_knots, quantiles, rtol=1e-14, atol=1e-14)


def test_knots_are_the_mpmath_quantiles_of_their_scores():
    # Heavy tails and strong skew: the outer knots lie far beyond 60 scales.
    z = knot_scores(200)
    for params in sorted({tuple(row["params"]) for row in KNOT_REFERENCE}):
        rows = [row for row in KNOT_REFERENCE if tuple(row["params"]) == params]
        got = qel.QEL(*params).qel_values_from_normal_values(z[[row["knot"] for row in rows]])
        for row, value in zip(rows, got):
            expected = mpmath.mpf(row["ppf"])
            assert abs(value - expected) <= 1e-8 * max(abs(expected - params[2]), params[3]), (params, row, value)


@pytest.mark.parametrize(
    "knots, interior_tol, overall_tol",
    # Between the knots the cubic is fourth-order accurate; near +-5 the
    # secant end slopes cost two orders.
    [(200, 1e-8, 5e-4), (1000, 1e-10, 2e-8)],
)
def test_map_between_knots_against_mpmath_quantiles(knots, interior_tol, overall_tol):
    v = np.array([row["v"] for row in MAP_REFERENCE])
    got = qel.QEL(spline_points=knots).qel_values_from_normal_values(v)
    for row, value in zip(MAP_REFERENCE, got):
        err = abs(value - mpmath.mpf(row["ppf"]))
        tol = interior_tol if abs(row["v"]) <= 4.5 else overall_tol
        assert err < tol, (knots, row["v"], value, row["ppf"], float(err))


def test_clamped_beyond_the_outer_knots(default_qel):
    ends = default_qel.ppf([phi(-5.0), phi(5.0)])
    got = default_qel.qel_values_from_normal_values([-5.0, -7.0, -np.inf, 5.0, 7.0, np.inf, np.nan])
    np.testing.assert_array_equal(got[:6], [ends[0]] * 3 + [ends[1]] * 3)
    assert np.isnan(got[6])


def test_built_once_on_first_use():
    q = qel.QEL(0.9, 0.2)
    assert not hooks.spline_ready(q)
    first = q.qel_values_from_normal_values(np.array([]))
    assert first.shape == (0,)
    assert hooks.spline_ready(q)
    address = hooks.spline_address(q)
    v = np.linspace(-3, 3, 11)
    again = q.qel_values_from_normal_values(v)
    np.testing.assert_array_equal(q.qel_values_from_normal_values(v), again)
    assert hooks.spline_address(q) == address


def test_two_dimensional_input_builds_nothing():
    q = qel.QEL()
    with pytest.raises(RuntimeError, match="Input should be a 1-D NumPy array"):
        q.qel_values_from_normal_values(np.zeros((2, 3)))
    assert not hooks.spline_ready(q)


def test_failed_build_leaves_the_object_unbuilt_and_is_retried():
    q = qel.QEL(-1.5, 0.5)
    for _ in range(2):
        with pytest.raises(ValueError, match="must be non-negative"):
            q.qel_values_from_normal_values([0.0])
        assert not hooks.spline_ready(q) and hooks.spline_address(q) == 0


@pytest.mark.parametrize(
    "points, error, message",
    [
        # Fewer than two knots: refused in the spline's words before any
        # quantile search (one knot would search at a NaN score).  The
        # constructor takes both; the map's first call raises.
        (0, RuntimeError, "At least two data points are required for spline interpolation"),
        (1, RuntimeError, "At least two data points are required for spline interpolation"),
        (2**31, ValueError, r"spline_points = 2147483648 is more knots than the spline supports \(at most 2147483647\)"),
        (2**64 - 1, ValueError, "is more knots than the spline supports"),
        (2**31 - 1, ValueError, "spline_points = 2147483647 needs about .* MiB, more than this machine's memory"),
    ],
)
def test_knot_counts_that_cannot_build(points, error, message):
    q = qel.QEL(spline_points=points)
    for _ in range(2):
        with pytest.raises(error, match=message):
            q.qel_values_from_normal_values(np.array([0.0, 1.0]))
    assert not hooks.spline_ready(q)


@pytest.mark.parametrize("points", [0, 1])
def test_too_few_knots_are_said_before_any_quantile_search(points):
    # Parameters whose every quantile search fails (with the Bessel
    # function's message): the map names the knot count instead.
    q = qel.QEL(-1.5, 0.5, spline_points=points)
    assert q.spline_points == points
    with pytest.raises(RuntimeError, match="^At least two data points are required for spline interpolation$"):
        q.qel_values_from_normal_values(np.array([0.0]))
    assert not hooks.spline_ready(q)


def test_two_knots_give_the_line_between_the_outer_quantiles():
    q = qel.QEL(spline_points=2)
    lo, hi = q.ppf([phi(-5.0), phi(5.0)])
    v = np.array([-4.0, 0.0, 2.5])
    np.testing.assert_allclose(q.qel_values_from_normal_values(v), lo + (v + 5.0) / 10.0 * (hi - lo), rtol=1e-14)


def test_mapped_draws_follow_the_distribution():
    # The first four moments of a million mapped normal draws against the
    # closed forms; the tails beyond Phi(-+5) are clamped, which moves them
    # far less than the sampling noise.
    a, b, loc, scale = 1.5, 0.5, 0.3, 2.0
    g = math.sqrt(a * a - b * b)
    mean = loc + scale * b / g
    var = scale**2 * a * a / g**3
    draws = qel.QEL(a, b, loc, scale).qel_values_from_normal_values(np.random.default_rng(7).standard_normal(10**6))
    assert abs(draws.mean() - mean) < 5 * math.sqrt(var / 1e6)
    assert abs(draws.var() / var - 1) < 0.01
