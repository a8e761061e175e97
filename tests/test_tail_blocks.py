"""The tail methods' evaluator on a shape with a tail table: cdf, sf, logcdf
and logsf in lanes, the same doubles in every build of the loops, a value the
same alone as inside an array, and each method against the mixture evaluator's
tails on both sides of the median (where the log methods take log1p of
the other side's tail)."""

import math

import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

from reference import nig_mixture as mixture

METHODS = ("cdf", "sf", "logcdf", "logsf")
# Shapes whose pieces differ in number and width, a s on both sides of 1,
# and placements with and without loc and scale.
SETS = [
    (1.5, 0.5, 0.0, 1.0),
    (0.1, 0.09, 0.0, 1.0),
    (20.0, 5.0, -1.0, 0.5),
    (2.067, -0.3, 3.0, 2.0),
    (0.7, -0.69, 0.0, 1.0),
]


def points(params, n, seed=4):
    """From the bulk far into both tails, and some beyond the table's ends."""
    a, b, loc, scale = params
    g = math.sqrt((a - b) * (a + b))
    mean, sd = loc + scale * b / g, scale * a / g**1.5
    rng = np.random.default_rng(seed)
    spread = rng.choice([0.5, 2.0, 10.0, 100.0, 1e4], n)
    return mean + sd * spread * rng.standard_normal(n)


def tabled(params):
    q = qel.QEL._quiet(*params)
    assert hooks.tail_table(q) is not None
    return q


def same_bits(u, v):
    return np.array_equal(np.asarray(u).view(np.int64), np.asarray(v).view(np.int64))


@pytest.mark.parametrize("params", SETS, ids=str)
def test_every_build_agrees_and_a_value_is_the_same_alone(params):
    q = tabled(params)
    x = points(params, 3001, seed=9)
    paths = hooks.tail_paths(q, list(x))
    portable = paths["portable"]
    for build, values in paths.items():
        for method, got, expected in zip(METHODS, values, portable):
            assert same_bits(got, expected), (build, method)
    for method, expected in zip(METHODS, portable):
        values = getattr(q, method)(x)
        assert same_bits(values, expected), method
        for i in range(0, x.size, 97):
            assert same_bits(getattr(q, method)(x[i : i + 1]), values[i : i + 1]), (method, x[i])


@pytest.mark.parametrize("params", SETS, ids=str)
def test_each_method_against_the_mixture_on_both_sides(params):
    q = tabled(params)
    a, b, loc, scale = params
    g = math.sqrt((a - b) * (a + b))
    sd = scale * a / g**1.5
    median = float(q.median())
    # Outward from the median on each side, through the pieces, to tails
    # near 1e-300 and past the table's ends.
    offsets = sd * np.concatenate([np.linspace(0.01, 4.0, 400), np.geomspace(4.0, 2000.0 * max(1.0, 1 / a), 400)])
    x = np.concatenate([median - offsets[::-1], median + offsets])
    log_lower, log_upper = (np.asarray(v, dtype=np.longdouble) for v in mixture.log_tails(a, b, loc, scale, x))
    upper_side = x >= median
    log_tail = np.where(upper_side, log_upper, log_lower)
    log_other = np.where(upper_side, log_lower, log_upper)
    tail = np.exp(log_tail)
    keep = tail >= 1e-300
    for method, own in (("cdf", ~upper_side), ("sf", upper_side)):
        got = getattr(q, method)(x).astype(np.longdouble)
        exact = np.where(own, tail, np.exp(log_other))
        # Relative to the tail; one minus it to its rounding too.
        bad = keep & (np.abs(got - exact) > 5e-13 * tail + 2.3e-16 * exact)
        assert not bad.any(), (method, x[bad][:5], got[bad][:5], exact[bad][:5])
    for method, own in (("logcdf", ~upper_side), ("logsf", upper_side)):
        got = getattr(q, method)(x).astype(np.longdouble)
        exact = np.where(own, log_tail, log_other)
        # The own side: 5e-13 of the tail is 5e-13 in its log; the other
        # side, log1p(-tail): 5e-13 of the tail, absolute.
        bound = np.where(own, 5e-13, 5e-13 * tail + 2.3e-16 * np.abs(exact))
        bad = keep & (np.abs(got - exact) > bound)
        assert not bad.any(), (method, x[bad][:5], got[bad][:5], exact[bad][:5])
