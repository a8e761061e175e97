"""ppf and isf against quantiles of the mixture evaluator
(reference/nig_mixture.py), found by regula falsi on its log tail; a sample
of them is confirmed by mpmath in test_nig_mixture.py.

ppf(p) for p log-spaced from 1e-300 to 1/2 and for p = 1 - 2^-k (k = 2..53),
isf(q) for the same q: each within 1e-12 max(|x - loc|, scale) of the true
quantile x.  A probability above 1/2 is one minus an exact small tail
(1 - p is exact for these p), so its true quantile is the other tail's
quantile at that small probability: this is what a quantile near 1 must
resolve, not 1 - p rounded.

Both methods a record answers by are checked: the grid's quantiles alone
(through a test hook), which answer where the tail table does not reach,
and ppf and isf themselves, in a call of these 133 probabilities repeated
16 times, every repeat the same doubles."""

import math

import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

from reference import nig_mixture as mixture

# A dense scan: CI runs it, the README's test command leaves it out.
pytestmark = pytest.mark.slow

SETS = [
    (1.5, 0.5, 0.0, 1.0),
    (0.01, 0.0099, 0.0, 1.0),
    (0.02, -0.019, 0.0, 1.0),
    (1000.0, 999.0, 0.0, 1.0),
    (500.0, 0.0, 0.0, 1.0),
    (2.0, -1.9, 0.0, 1.0),
    (5.0, 4.5, 0.0, 1.0),
    (1.2, -0.4, 10.0, 3.0),
    (0.5, 0.3, -50.0, 0.02),
    (50.0, -49.0, 100.0, 10.0),
]
SMALL = 10.0 ** np.linspace(-300, math.log10(0.5), 81)
NEAR_ONE = 1 - 2.0 ** -np.arange(2, 54)
PROBABILITIES = np.concatenate([SMALL, NEAR_ONE])
TOLERANCE = 1e-12
SHOWN = 12


def true_quantiles(params, p, upper):
    """x with P(X > x) = p (upper) or P(X <= x) = p, from the tail on the
    side where it is at most 1/2."""
    x = np.empty_like(p)
    small = p <= 0.5
    x[small] = mixture.quantile(*params, np.log(p[small]), upper)
    x[~small] = mixture.quantile(*params, np.log1p(-p[~small]), not upper)
    return x


TABLE_REPEATS = 16


@pytest.mark.parametrize("path", ["grid", "evaluator"])
@pytest.mark.parametrize("method", ["ppf", "isf"])
@pytest.mark.parametrize("params", SETS, ids=str)
def test_quantiles_match_mixture(params, method, path):
    loc, scale = params[2:]
    expected = true_quantiles(params, PROBABILITIES, upper=(method == "isf"))
    dist = qel.QEL._quiet(*params)
    if path == "grid":
        inside = (PROBABILITIES > 0.0) & (PROBABILITIES < 1.0)
        got = getattr(dist, method)(PROBABILITIES)
        got[inside] = hooks.grid_quantiles(dist, list(PROBABILITIES[inside]), method == "isf")
    else:
        repeated = getattr(dist, method)(np.tile(PROBABILITIES, TABLE_REPEATS))
        got = repeated[: PROBABILITIES.size]
        # Every repeat is the same computation.
        assert np.array_equal(repeated.reshape(TABLE_REPEATS, -1), np.tile(got, (TABLE_REPEATS, 1)))
    units = np.maximum(np.abs(expected - loc), scale)
    error = np.abs(got - expected) / units
    bad = ~(error <= TOLERANCE)
    worst = np.flatnonzero(bad)[np.argsort(-np.nan_to_num(error[bad], nan=np.inf))][:SHOWN]
    assert not bad.any(), f"{method} for {params}: {np.count_nonzero(bad)} of {PROBABILITIES.size} out, worst first:\n" + "\n".join(
        f"  p={PROBABILITIES[i]!r} got={got[i]!r} expected={expected[i]!r} error={error[i]:.3g} max(|x - loc|, scale)"
        for i in worst)
