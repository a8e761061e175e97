"""The normal-score map: a spline through the quantiles of Phi(z) at evenly
spaced normal scores, built on first use."""

import math

import mpmath
import numpy as np
import pytest

import qel
import _qel_test_hooks as hooks

from conftest import load_reference, run_python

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


def load_map_tails():
    import json
    import os

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "map_tails.json")
    with open(path) as f:
        return json.load(f)


MAP_TAILS = load_map_tails()


@pytest.mark.parametrize("row", MAP_TAILS, ids=[f"{tuple(r['params'])} v={r['v']}" for r in MAP_TAILS])
def test_beyond_the_knots_the_exact_quantile_against_mpmath(row):
    """ppf(Phi(v)) from mpmath's tails (reference/make_map_tail_reference.py),
    to the quantile's bar, out to where Phi(v) underflows (v = -39, -40)."""
    params = tuple(row["params"])
    got = qel.QEL._quiet(*params).qel_values_from_normal_values([row["v"]])[0]
    expected = mpmath.mpf(row["x"])
    assert abs(got - expected) <= 1e-12 * max(abs(expected - params[2]), params[3]), (got, row["x"])


def test_beyond_the_knots_in_the_normal_limit():
    """Where the shape is normal to the last digit (a beyond about 1e28),
    ppf(Phi(v)) is mean + deviation v: through the normal's quantile where
    Phi(v) is a normal double, through its log tail beyond."""
    a, b = 1e30, 5e29
    gamma = math.sqrt((a - b) * (a + b))
    mean, deviation = b / gamma, a / gamma**1.5
    v = np.array([-40.0, -38.5, -10.0, -6.0, 6.0, 10.0, 38.5, 40.0])
    got = qel.QEL._quiet(a, b).qel_values_from_normal_values(v)
    np.testing.assert_allclose(got, mean + deviation * v, rtol=0, atol=4 * np.spacing(mean))


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (0.5, 0.0, 3.0, 2.0), (50.0, -49.0, 0.0, 1.0)], ids=str)
def test_infinities_and_nan(params):
    q = qel.QEL._quiet(*params)
    got = q.qel_values_from_normal_values([-np.inf, np.inf, np.nan, -1e300, 1e300])
    # So far out that the tail's log overflows: the end of that side.
    np.testing.assert_array_equal(got[[0, 1, 3, 4]], [-np.inf, np.inf, -np.inf, np.inf])
    assert np.isnan(got[2])


@pytest.mark.parametrize("points", [2, 78, 148, 200, 1000])
@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (0.1, 0.09, 2.0, 3.0), (1.0, -0.99, 0.0, 1.0)], ids=str)
def test_the_tails_meet_the_spline_at_the_outer_knots(params, points):
    """Either side of the first and the last knot (for 78 knots the last
    score is two units in the last place below 5, for 148 above): the knot's
    quantile and the tail's agree to the quantile's bar, and each side is
    increasing."""
    z = knot_scores(points)
    q = qel.QEL._quiet(*params, spline_points=points)
    for end, outward in ((z[0], -np.inf), (z[-1], np.inf)):
        out1 = np.nextafter(end, outward)
        out2 = np.nextafter(out1, outward)
        far = end + (1e-6 if outward > 0 else -1e-6)
        inward = np.nextafter(end, -outward)
        got = q.qel_values_from_normal_values([inward, end, out1, out2, far])
        # The knot's quantile is that of Phi(end) rounded to a double, which
        # near 1 moves the upper tail by up to half a unit of 1 in the last
        # place: that much probability over the density, beside the
        # quantile's own bar.
        rounding = 0.5 * np.spacing(phi(end)) / q.pdf([got[1]])[0]
        bar = 2e-12 * max(abs(got[1] - params[2]), params[3]) + rounding
        assert abs(got[2] - got[1]) <= bar, (end, got)
        sign = 1.0 if outward > 0 else -1.0
        assert sign * (got[3] - got[2]) >= 0 and sign * (got[4] - got[2]) > 0, (end, got)


def map_inputs(points):
    """Knots, the points either side of each, the ends and beyond, NaN,
    infinities, and random scores, in an order that mixes them in groups."""
    z = knot_scores(points)
    rng = np.random.default_rng(points)
    special = np.concatenate([z, np.nextafter(z, np.inf), np.nextafter(z, -np.inf),
                              [-5.0, 5.0, -7.0, 7.0, -40.0, 40.0, np.nan, np.inf, -np.inf, 0.0, -0.0]])
    values = np.concatenate([special, rng.standard_normal(3000) * 2.5, rng.uniform(-5.0, 5.0, 2000)])
    return rng.permutation(values)


@pytest.mark.parametrize("points", [2, 3, 78, 148, 200, 1000])
@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (0.8, -0.3, 2.0, 3.0)], ids=str)
def test_lanes_give_the_scalar_map_in_every_build(params, points):
    """The map's groups of lanes (every build of the loops this processor
    runs) and its scalar kernel, one value at a time, give the same doubles,
    bit for bit, and the method gives them too."""
    x = map_inputs(points)
    q = qel.QEL._quiet(*params, spline_points=points)
    paths = hooks.map_paths(q, list(x))
    scalar = np.array(paths.pop("scalar"))
    assert paths, "no build of the loops ran"
    for build, got in paths.items():
        np.testing.assert_array_equal(np.array(got), scalar, err_msg=build)
    np.testing.assert_array_equal(q.qel_values_from_normal_values(x), scalar)
    # Inside the knots, the evaluation of the spline through the object's
    # own knot values (as its state carries them).
    spline = hooks.CubicSpline(knot_scores(points), np.array(q.__getstate__()[5]))
    inside = (x >= -5.0) & (x <= knot_scores(points)[-1])
    np.testing.assert_array_equal(scalar[inside], [spline.evaluate(v) for v in x[inside]])


def test_a_value_is_the_same_alone_and_in_any_array():
    q = qel.QEL._quiet(0.8, -0.3, 2.0, 3.0)
    x = map_inputs(200)
    whole = q.qel_values_from_normal_values(x)
    picks = np.random.default_rng(7).choice(x.size, 300, replace=False)
    alone = np.array([q.qel_values_from_normal_values(x[i:i + 1])[0] for i in picks])
    np.testing.assert_array_equal(alone, whole[picks])
    for start, stop, step in ((1, None, 1), (3, -5, 1), (0, None, 3), (None, None, -1)):
        np.testing.assert_array_equal(q.qel_values_from_normal_values(x[start:stop:step]), whole[start:stop:step])


def test_the_map_is_the_same_at_one_two_and_all_threads():
    script = """
        import hashlib, numpy as np, qel
        rng = np.random.default_rng(3)
        v = np.concatenate([rng.standard_normal(400_000) * 2.0, [-39.0, 41.0, np.nan, np.inf]])
        for params in [(1.5, 0.5, 0.0, 1.0), (0.1, 0.09, -1.0, 0.5)]:
            out = qel.QEL._quiet(*params).qel_values_from_normal_values(v)
            print("DIGEST", hashlib.sha256(out.tobytes()).hexdigest())
    """
    digests = [[line for line in run_python(script, threads=threads).stdout.splitlines() if line.startswith("DIGEST")]
               for threads in (1, 2, None)]
    assert len(digests[0]) == 2 and digests[0] == digests[1] == digests[2]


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
    # The mean and variance of a million mapped normal draws against the
    # closed forms (inside the knots the spline's error moves them far less
    # than the sampling noise; beyond them the map is the exact quantile).
    a, b, loc, scale = 1.5, 0.5, 0.3, 2.0
    g = math.sqrt(a * a - b * b)
    mean = loc + scale * b / g
    var = scale**2 * a * a / g**3
    draws = qel.QEL(a, b, loc, scale).qel_values_from_normal_values(np.random.default_rng(7).standard_normal(10**6))
    assert abs(draws.mean() - mean) < 5 * math.sqrt(var / 1e6)
    assert abs(draws.var() / var - 1) < 0.01
