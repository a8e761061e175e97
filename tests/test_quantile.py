"""The quantile: Newton steps on the log of the tail on p's side, the
outward bracket search for p outside (0, 1), and, for parameters outside the
family, Newton steps and the bisection fallback."""

import math

import mpmath
import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

from conftest import group_by_params, load_reference
from reference import nig_mixture
from reference.nig_mpmath import density

REFERENCE = group_by_params(load_reference("ppf"))
# The bisection stops at a relative bracket width of 2^-29; Newton at a step
# below 1e-12.
BISECTION_TOLERANCE = 2.0**-29


@pytest.mark.parametrize("params", sorted(REFERENCE), ids=str)
def test_ppf_matches_mpmath_root(params):
    rows = REFERENCE[params]
    loc, scale = params[2], params[3]
    got = qel.QEL(*params).ppf([row["p"] for row in rows])
    for row, value in zip(rows, got):
        expected = mpmath.mpf(row["ppf"])
        # Or half a unit in the last place of x, where x cannot resolve finer.
        bar = max(1e-12 * max(abs(expected - loc), scale), 0.5 * math.ulp(value))
        assert abs(value - expected) <= bar, (row, value)


# Heavy tails, strong skew and large a, where the cut-offs or the switch
# have moved: the search inverts the tail on p's side.
MOVED = [
    (0.1, 0.09, 0.0, 1.0),
    (0.002, 0.001, 0.0, 1.0),
    (1.0, -0.999, 5.0, 2.0),
    (50.0, 49.0, 0.0, 1.0),
    (1000.0, 999.0, 10000.0, 1.0),
    (1000.0, -999.0, -3.0, 0.01),
]


@pytest.mark.parametrize("params", MOVED, ids=str)
def test_moved_cdf_of_ppf_returns_p_to_1e_11(params):
    q = qel.QEL(*params)
    p = np.concatenate([10.0 ** -np.arange(12.0, 1.0, -1.0), np.linspace(0.02, 0.98, 49),
                        1 - 10.0 ** -np.arange(2.0, 13.0)])
    x = q.ppf(p)
    assert np.all(np.diff(x) > 0)
    assert np.all(np.abs(q.cdf(x) - p) <= 1e-11), np.max(np.abs(q.cdf(x) - p))


@pytest.mark.parametrize("params", [(46.61, 7.71, 0.0, 1.14), (8.2, -3.84, -3.657, 0.0206)], ids=str)
def test_bisection_after_an_escaped_newton_is_polished(params):
    # Narrow bulks beside loc: Newton from the bracket's middle overshoots,
    # escapes and falls back to the bisection, whose 2^-29 |x| used to move
    # the probability by up to 7e-8.
    q = qel.QEL(*params)
    p = np.linspace(0.01, 0.99, 99)
    x = q.ppf(p)
    assert np.all(np.abs(q.cdf(x) - p) <= 1e-11), np.max(np.abs(q.cdf(x) - p))


@pytest.mark.parametrize("params", MOVED, ids=str)
def test_probabilities_zero_and_one_give_bracket_ends_beyond_the_mass(params):
    # The bracket ends where the search first finds less than 1e-23 of the
    # mass beyond; p < 0 and p > 1 exhaust the search.
    q = qel.QEL(*params)
    x = q.ppf([0.0, 1.0])
    loc, scale = params[2], params[3]
    assert np.all(np.isfinite(x))
    steps = (x - loc) / scale
    assert steps[0] <= -100 and steps[1] >= 100
    assert q.cdf(x[:1])[0] <= 1e-23 and q.sf(x[1:])[0] <= 1e-23
    for p, message in ((-1e-12, "lower"), (1 + 1e-12, "upper")):
        with pytest.raises(RuntimeError, match=f"Failed to find a suitable {message} bound for PPF computation."):
            q.ppf([0.5, p])


def test_newton_settles_the_central_quantiles_to_full_accuracy(default_qel):
    rows = {row["p"]: mpmath.mpf(row["ppf"]) for row in REFERENCE[(1.5, 0.5, 0.0, 1.0)]}
    for p in (0.1, 0.5, 0.9):
        value = default_qel.ppf([p])[0]
        assert abs(value - rows[p]) < 1e-11, (p, value, rows[p])


@pytest.mark.parametrize(
    "params", [(1.5, 0.5, 0.0, 1.0), (0.8, -0.3, 2.0, 3.0), (50.0, 49.0, 0.0, 1.0), (1.5, 0.5, 20000.0, 7.5)], ids=str
)
def test_cdf_of_ppf_returns_p(params):
    q = qel.QEL(*params)
    p = np.concatenate([np.linspace(0.001, 0.999, 61), [1e-6, 1 - 1e-6]])
    x = q.ppf(p)
    assert np.all(np.diff(x[:61]) > 0)
    # Newton answers to 1e-12 in x; the bisection to 2^-29 of |x|, which
    # moves the probability by at most that times the density.
    slack = BISECTION_TOLERANCE * np.abs(x) * q.pdf(x) + 1e-11
    assert np.all(np.abs(q.cdf(x) - p) <= slack), np.max(np.abs(q.cdf(x) - p) - slack)


@pytest.mark.parametrize(
    "loc, scale", [(0.0, 1.0), (5.0, 2.0), (-3.0, 0.25), (900.0, 1.0)]
)
def test_probabilities_zero_and_one_give_the_bracket_ends(loc, scale):
    q = qel.QEL(1.5, 0.5, loc, scale)
    assert list(q.ppf([0.0, 1.0])) == [loc - 100 * scale, loc + 100 * scale]


@pytest.mark.parametrize(
    "p, message",
    [
        (-1e-12, "Failed to find a suitable lower bound for PPF computation."),
        (-5.0, "Failed to find a suitable lower bound for PPF computation."),
        (1.0 + 1e-12, "Failed to find a suitable upper bound for PPF computation."),
        (7.0, "Failed to find a suitable upper bound for PPF computation."),
    ],
)
def test_bracket_failures(default_qel, p, message):
    with pytest.raises(RuntimeError) as caught:
        default_qel.ppf([0.5, p])
    assert str(caught.value) == message


def test_nan_probability_fails_in_the_quadrature(default_qel):
    with pytest.raises(ValueError, match="The domain of integration is not sensible"):
        default_qel.ppf([np.nan])


def test_first_failing_element_decides_the_error(default_qel):
    p = np.concatenate([np.full(40, 0.5), [2.0, -1.0], np.full(40, 0.5), [-1.0]])
    with pytest.raises(RuntimeError, match="upper bound"):
        default_qel.ppf(p)


# Around each end of the tail grid, where a quantile leaves the knots'
# brackets for the scaled tail beyond: the start of the walk outward rounded
# back onto the end, and a bracket with an infinite end was bisected.
GRID_END_RNG = np.random.default_rng(20260126)
GRID_END_SETS = [(1.5, 0.5)] + [
    (a, a * r) for a, r in zip(10.0 ** GRID_END_RNG.uniform(-3, 3, 23), GRID_END_RNG.uniform(-0.999, 0.999, 23))
] + [(1e-7, 1e-7 * (1 - 1e-9)), (1e-7, -1e-7 * (1 - 1e-9)), (1e4, 0.5e4), (1e8, -0.9e8)]


def ulps_around(p, k=100):
    """p and every double within k units in the last place of it, in order."""
    down, up = [p], [p]
    for _ in range(k):
        down.append(np.nextafter(down[-1], -np.inf))
        up.append(np.nextafter(up[-1], np.inf))
    return np.array(down[::-1] + up[1:])


@pytest.mark.parametrize("params", GRID_END_SETS, ids=lambda s: f"a={s[0]:.4g},b={s[1]:.4g}")
def test_every_ulp_around_the_grid_ends(params):
    a, b = params
    q = qel.QEL._quiet(a, b)
    grid = hooks.tail_grid(q)
    ends = {"lower": grid["knots"][0], "upper": grid["knots"][-1]}
    # Each window: the method, its probabilities, the tail their root lies
    # on and the log of that tail's target (1 - p is exact above 1/2).
    windows = []
    for method, p0, side in (("ppf", grid["below"][0], "lower"), ("ppf", 1 - grid["above"][-1], "upper"),
                             ("isf", grid["above"][-1], "upper"), ("isf", 1 - grid["below"][0], "lower")):
        p = ulps_around(p0)
        target = p if (method == "ppf") == (side == "lower") else 1 - p
        windows.append((method, p, side, target))
    for method, p, side, target in windows:
        x = getattr(q, method)(p)
        assert np.all(np.isfinite(x)), (method, side, p[~np.isfinite(x)])
        # The slope of the log of the tail, f / tail, from the mixture and
        # mpmath, taken once at the grid's end (it changes by far less than
        # itself over the window).
        end = ends[side]
        end_tail = nig_mixture.log_tails(a, b, 0.0, 1.0, [end])[0 if side == "lower" else 1][0]
        slope = float(mpmath.exp(mpmath.log(density(a, b, 0.0, 1.0, end)) - mpmath.mpf(float(end_tail))))
        # Monotone to the resolution of the log of the tail: at depth
        # |log p| it is rounded to |log p| 2^-53, which moves the root by
        # that over the slope (about a unit in the last place of x in an
        # exponential tail), and to x's own rounding.
        resolution = 4 * np.abs(np.log(target[:-1])) * 2.0**-53 / slope + 2 * np.spacing(np.maximum(np.abs(x[:-1]), 1.0))
        step = np.diff(x) if method == "ppf" else -np.diff(x)
        assert np.all(step >= -resolution), (method, side, np.min(step / resolution))
        # Against the mixture: the log tail at x less the log target is the
        # quantile's error times the slope.
        log_lower, log_upper = nig_mixture.log_tails(a, b, 0.0, 1.0, x)
        log_tail = log_lower if side == "lower" else log_upper
        error = (log_tail - np.log(target.astype(np.longdouble))).astype(np.float64) / slope
        assert np.all(np.abs(error) <= 1e-12 * np.maximum(np.abs(x), 1.0)), (method, side, np.max(np.abs(error)))
        # Back through the tail itself, on its own side, to the tails' bar
        # and what a unit in the last place of x moves a steep tail by.
        back = q.cdf(x) if side == "lower" else q.sf(x)
        bar = 5e-13 + 2 * slope * np.spacing(np.abs(x))
        assert np.all(np.abs(back / target - 1) <= bar), (method, side, np.max(np.abs(back / target - 1) / bar))
    # x one unit either side of each end and on it, back through the
    # quantile of its own tail.
    for side, end in ends.items():
        x = np.array([np.nextafter(end, -np.inf), end, np.nextafter(end, np.inf)])
        back = q.ppf(q.cdf(x)) if side == "lower" else q.isf(q.sf(x))
        assert np.all(np.abs(back - x) <= 1e-12 * np.maximum(np.abs(x), 1.0)), (side, back - x)


# The reproducers as reported: the window of the lower end and of the upper.
@pytest.mark.parametrize("method, p, upper", [("ppf", 2.418886071993451e-11, False),
                                              ("isf", 1.1119395880984491e-10, True)])
def test_quantile_just_beyond_the_grid_of_the_default_set(default_qel, method, p, upper):
    expected = nig_mixture.quantile(1.5, 0.5, 0.0, 1.0, [math.log(p)], upper)[0]
    got = getattr(default_qel, method)([p])[0]
    assert abs(got - expected) <= 1e-12 * abs(expected), (got, expected)
