"""The cumulative distribution: below the median the lower tail, from it on
one minus the upper tail, each a tail of its own with relative accuracy,
however deep; and, for parameters outside the family, the density as
written integrated from a cut-off 60 scales out."""

import math

import mpmath
import numpy as np
import pytest

import qel

from conftest import DBL_MIN, cutoffs, expected_cdf, group_by_params, load_reference, tail_probability

REFERENCE = group_by_params(load_reference("tails"))


@pytest.mark.parametrize("params", sorted(REFERENCE), ids=str)
def test_cdf_matches_mpmath_integration(params):
    rows = REFERENCE[params]
    x = np.array([row["x"] for row in rows])
    got = qel.QEL(*params).cdf(x)
    for row, value in zip(rows, got):
        expected = expected_cdf(row)
        # Relative on the lower side, and one minus the upper tail above;
        # where the tail is subnormal, to the absolute 1e-300.
        if expected < DBL_MIN:
            assert abs(value - expected) <= 1e-300, (row["x"], value, expected)
        else:
            assert abs(value / expected - 1) <= 5e-13, (row["x"], value, expected)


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


def test_nan_at_and_beyond_the_cutoffs_for_parameters_outside_the_family():
    # A negative scale: no number that could pass for a probability, at the
    # cut-offs 60 scales out (where the integration of the density as
    # written gave exact 0 and 1) nor anywhere else.
    lower, upper = cutoffs(0.0, -2.0)
    x = [-np.inf, math.nextafter(lower, -np.inf), lower, -1.0, 0.0, 1.0, upper, math.nextafter(upper, np.inf), np.inf]
    assert np.all(np.isnan(qel.QEL(1.5, 0.5, 0.0, -2.0).cdf(x)))


# (params, x, the tail beyond x or None to compute it here): mpmath's K1 takes
# some 50 ms a call at arguments near 30, so that value was computed once,
# by tail_probability, and is kept.
FAR_BEYOND = [
    ((1.5, 0.5, 0.0, 1.0), -60.5, None),
    ((0.01215, 0.008317, 0.0, 1.0), -2555.0, "3.21565577142482564480617e-28"),
    ((1.5, 0.5, 100.0, 1.0), 100.0 - 300.0, None),
    ((3.0, 0.0, -1.0, 0.5), 40.0, None),
]


@pytest.mark.parametrize("params, x, stored", FAR_BEYOND, ids=str)
def test_the_tail_is_kept_far_beyond_the_bulk(params, x, stored):
    # Where a cut-off once made the cdf exactly 0 (or 1): the tail itself,
    # against the scaled tail integral in mpmath.
    q = qel.QEL(*params)
    upper = x > params[2]
    exact = mpmath.mpf(stored) if stored else tail_probability(params, x, upper)
    got = q.sf([x])[0] if upper else q.cdf([x])[0]
    assert abs(got / exact - 1) <= 5e-13, (got, exact)
    assert q.cdf([x])[0] + q.sf([x])[0] == 1.0


def test_continuous_where_the_two_tails_meet():
    # Below the median the lower tail is integrated, from it on one minus
    # the upper tail; both must describe the same distribution.
    for params in [(1.5, 0.5, 0.0, 100.0), (1.5, 0.5, 20000.0, 1.0), (50.0, 49.0, -1.0, 0.5), (0.01, 0.0099, 0.0, 1.0)]:
        q = qel.QEL(*params)
        median = q.median()
        before = math.nextafter(median, -np.inf)
        below, at = q.cdf([before, median])
        # Each tail is good to a few units in the last place of 0.5.
        assert abs(at - below) <= q.pdf([median])[0] * (median - before) + 2e-15, (params, below, at)


def test_nan_input_raises_the_quadrature_domain_error(default_qel):
    with pytest.raises(ValueError) as caught:
        default_qel.cdf([0.5, np.nan])
    assert str(caught.value) == (
        "Error in function tanh_sinh<double>::integrate: "
        "The domain of integration is not sensible; please check the bounds."
    )


def test_negative_a_fails_inside_the_cutoffs_only():
    q = qel.QEL(-1.5, 0.5)
    assert np.all(np.isnan(q.cdf([-np.inf, -61.0, -60.0, 60.0, 61.0])))
    with pytest.raises(ValueError, match="must be non-negative, complex number result not supported"):
        q.cdf([0.5])


def test_no_step_at_loc_where_every_density_is_nan():
    # |b| > a: the integral of NaN densities counted as 0 made a step from 0
    # to 1 at loc; now NaN throughout.
    q = qel.QEL(1.5, 2.0)
    assert np.all(np.isnan(q.cdf([-59.0, -1.0, -1e-300, 0.0, 1.0, 59.0])))


def test_non_decreasing_over_a_fine_grid():
    for params in [(1.5, 0.5, 0.0, 1.0), (0.8, -0.3, 2.0, 3.0), (50.0, 49.0, 0.0, 1.0), (1.5, 0.5, 20000.0, 1.0)]:
        lower, upper = cutoffs(params[2], params[3])
        x = np.linspace(params[2] - 10 * params[3], upper, 4001)
        f = qel.QEL(*params).cdf(x)
        assert f[-1] == 1.0
        # From loc on the result is one minus an integral near 1, good to the
        # quadrature's relative tolerance of 1e-12.
        assert np.all(np.diff(f) >= -1e-13), params
