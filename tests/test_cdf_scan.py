"""cdf and sf on dense grids over random parameter sets, against the mixture
evaluator (reference/nig_mixture.py), which integrates the normal variance-mean
mixture over the mixing variable and shares neither formula nor code with the
module.  Its accuracy is checked against mpmath in test_nig_mixture.py.
Both methods a record answers by are scanned: the tail methods' evaluator
(the tail table where its pieces hold a point, in calls of a thousand values
on fresh records, each building the pieces it needs), and the grid method
alone, which answers every point the table does not.

Each set is scanned over its mean +- 10 sd on 20001 points (a thousandth of
a standard deviation apart: a band where a tail is wrong slips through only
if it is narrower than that), and along both far tails out to where they are
1e-20, 1e-100, 1e-300, subnormal and beyond the smallest subnormal.  The
bar:

* cdf is within 5e-13 of P(X <= x) relative to it, and sf within 5e-13 of
  P(X > x) relative to it, everywhere: each keeps its relative accuracy as
  its own tail goes to 0, and on the other side (where the value is above
  1/2) the same bound is an absolute one.  Where the true tail is below the
  smallest normal double the bound is 1e-300 absolute.
* cdf(x) + sf(x) is within two units in the last place of 1 wherever both
  are at least 1e-3.
* logcdf and logsf are within 5e-13 of the logs of the tails where each is
  a tail of its own, down to tails below the smallest subnormal, and within
  5e-13 of the other tail where it is the log of one minus that tail (1e-300
  where that tail is below the smallest normal double).

A failure lists the runs of neighbouring grid points that fail, worst first,
each with its extent and its worst point: parameters, x, value, expected value.
"""

import functools
import math

import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

from reference import nig_mixture as mixture

SEED = 2718
N_SETS = 32
BULK_POINTS = 20001
# Tail probabilities (as powers of ten) at which far points are placed, on
# each side: normal, subnormal, and below the smallest subnormal (4.9e-324);
# then a fill of points out to the last of them.
FAR_TAILS = [-20, -100, -300, -310, -320, -330]
FILL_POINTS = 300

RELATIVE = 5e-13
SUBNORMAL_ABSOLUTE = 1e-300
DBL_MIN = 2.2250738585072014e-308
SUM_ULPS = 2 * 2.0**-52
SHOWN = 12


def parameter_sets():
    rng = np.random.default_rng(SEED)
    sets = []
    for _ in range(N_SETS):
        a = 10 ** rng.uniform(-3, 3)
        b = a * rng.uniform(-0.999, 0.999)
        loc = rng.uniform(-100, 100)
        scale = 10 ** rng.uniform(-2, 2)
        sets.append(tuple(float(v) for v in (a, b, loc, scale)))
    return sets


SETS = parameter_sets()


# The grid method alone through its test hook; the evaluator in calls of
# GRID_CALL values on fresh records.
PATHS = ["grid", "evaluator"]
GRID_CALL = 1000


@functools.lru_cache(maxsize=None)  # each set feeds the tests of both paths
def reference(params):
    """Grid and the reference tails (long double)."""
    a, b, loc, scale = params
    g = math.sqrt((a - b) * (a + b))
    mean, sd = loc + scale * b / g, scale * a / g**1.5
    x = [np.linspace(mean - 10 * sd, mean + 10 * sd, BULK_POINTS)]
    log_p = np.array(FAR_TAILS) * math.log(10)
    for upper, edge in ((False, mean - 10 * sd), (True, mean + 10 * sd)):
        far = mixture.quantile(a, b, loc, scale, log_p, upper)
        x.append(far)
        x.append(edge + (far[-1] - edge) * np.linspace(0, 1, FILL_POINTS) ** 2)
    x = np.unique(np.concatenate(x))
    lower, upper = mixture.log_tails(a, b, loc, scale, x)
    return x, lower, upper


@functools.lru_cache(maxsize=None)  # each set and path feeds four tests
def scan(params, path):
    """Grid, qel's cdf, sf, logcdf and logsf on the path, and the reference
    tails and their logs."""
    x, log_lower, log_upper = reference(params)
    methods = ("cdf", "sf", "logcdf", "logsf")
    if path == "grid":
        values = [np.array(v) for v in hooks.grid_method(qel.QEL._quiet(*params), list(x))]
    else:
        calls = [slice(i, i + GRID_CALL) for i in range(0, x.size, GRID_CALL)]
        values = [np.concatenate([getattr(qel.QEL._quiet(*params), m)(x[c]) for c in calls]) for m in methods]
    return x, *values, np.exp(log_lower), np.exp(log_upper), log_lower, log_upper


def offenders(params, x, got, expected, error, bad, what):
    """The failing points grouped into runs of neighbours on the (sorted)
    grid, worst run first, each with its extent and its worst point."""
    edges = np.flatnonzero(np.diff(np.concatenate([[0], bad.astype(np.int8), [0]])))
    runs = []
    for start, stop in edges.reshape(-1, 2):
        worst = start + int(np.argmax(error[start:stop]))
        runs.append((float(error[worst]), start, stop, worst))
    runs.sort(reverse=True)
    lines = [f"{what} for (a, b, loc, scale) = {params}: {np.count_nonzero(bad)} of {x.size} points out,"
             f" in {len(runs)} runs; worst runs first:"]
    for err, start, stop, i in runs[:SHOWN]:
        lines.append(f"  {stop - start} points in [{x[start]!r}, {x[stop - 1]!r}]; worst x={x[i]!r}"
                     f" got={got[i]!r} expected={float(expected[i])!r} error={err:.3g}")
    return "\n".join(lines)


def check_tail(params, x, got, expected, what):
    got_ld = got.astype(np.longdouble)
    with np.errstate(divide="ignore", invalid="ignore"):
        error = np.where(expected > 0, np.abs(got_ld / expected - 1), np.abs(got_ld))
    tiny = expected < DBL_MIN
    bad = np.where(tiny, np.abs(got_ld - expected) > SUBNORMAL_ABSOLUTE, error > RELATIVE)
    bad |= ~np.isfinite(got)
    assert not bad.any(), offenders(params, x, got, expected, error, bad, what)


@pytest.mark.slow
@pytest.mark.parametrize("params", SETS, ids=[f"set{i}" for i in range(N_SETS)])
@pytest.mark.parametrize("path", PATHS)
def test_cdf_matches_lower_tail(params, path):
    x, cdf, _, _, _, lower, _, _, _ = scan(params, path)
    check_tail(params, x, cdf, lower, "cdf")


@pytest.mark.slow
@pytest.mark.parametrize("params", SETS, ids=[f"set{i}" for i in range(N_SETS)])
@pytest.mark.parametrize("path", PATHS)
def test_sf_matches_upper_tail(params, path):
    x, _, sf, _, _, _, upper, _, _ = scan(params, path)
    check_tail(params, x, sf, upper, "sf")


@pytest.mark.slow
@pytest.mark.parametrize("params", SETS, ids=[f"set{i}" for i in range(N_SETS)])
@pytest.mark.parametrize("path", PATHS)
def test_cdf_and_sf_add_up_to_one(params, path):
    x, cdf, sf, _, _, _, _, _, _ = scan(params, path)
    both = (cdf >= 1e-3) & (sf >= 1e-3)
    gap = np.abs(cdf.astype(np.longdouble) + sf - 1)
    bad = both & (gap > SUM_ULPS)
    assert not bad.any(), offenders(params, x, cdf + sf, np.ones_like(x), gap, bad, "cdf + sf")


@pytest.mark.slow
@pytest.mark.parametrize("params", SETS, ids=[f"set{i}" for i in range(N_SETS)])
@pytest.mark.parametrize("path", PATHS)
def test_logcdf_and_logsf_match_the_logs_of_the_tails(params, path):
    """The tails' bar in the log: 5e-13 where the probability is a tail of
    its own (however deep, subnormal and beyond included), 5e-13 of the
    other tail where it is one minus that tail, and the log's rounding."""
    x, _, _, logcdf, logsf, lower, upper, log_lower, log_upper = scan(params, path)
    for got, exact, other, what in ((logcdf, log_lower, upper, "logcdf"), (logsf, log_upper, lower, "logsf")):
        error = np.abs(got.astype(np.longdouble) - exact)
        # An other tail below the normal doubles leaves a log below them
        # too: there the cdf's own absolute bound.
        own = other >= 0.5
        bound = np.where(own, RELATIVE, RELATIVE * other) + SUM_ULPS * np.abs(exact) + np.where(other < DBL_MIN,
                                                                                              SUBNORMAL_ABSOLUTE, 0)
        bad = (error > bound) | ~np.isfinite(got)
        assert not bad.any(), offenders(params, x, got, exact, error, bad, what)
