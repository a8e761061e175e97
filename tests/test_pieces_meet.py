"""The tails' pieces meet: across the tail table's piece ends, the grid's
knots and the median, cdf does not fall and sf does not rise between
consecutive doubles by more than the rounding of the evaluator itself, on
many random shapes.

The evaluator forms a tail as f(y) exp(h(y)), with a few units in the last
place of rounding in the density alone, and where a step of one double moves
y by less than that the rounding shows as small reversals anywhere in a
piece; a join that did not meet would show as a step of the size of the
series' error, 1e-14 or more, hundreds of units in the last place.  Tails
below 1e-280 are left out: there the grid's scaled integral beyond the
table, in logs of size 650, rounds by hundreds of units itself."""

import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

# The evaluator's own rounding, with a margin: a few units in the last place
# of the density, one of exp and one of the product.
MOST_ULPS = 16
SMALLEST = 1e-280
STEPS = 20


def around(y):
    below = [y]
    above = [y]
    for _ in range(STEPS):
        below.append(np.nextafter(below[-1], -np.inf))
        above.append(np.nextafter(above[-1], np.inf))
    return np.array(below[::-1] + above[1:])


def joins(q):
    grid = hooks.tail_grid(q)
    points = list(grid["knots"]) + [grid["median"]]
    table = hooks.tail_table(q)
    if table is not None:
        for side in ("lower", "upper"):
            points += table[side]["ends"]
            for inner_ends in table[side]["piece_inner_ends"]:
                points += inner_ends[1:]
    return points


def reversals_in_ulps(values, sign):
    step = sign * np.diff(values)
    before = values[:-1]
    counted = before >= SMALLEST
    return np.where(counted, -step / np.spacing(np.abs(before)), 0.0)


@pytest.mark.parametrize("seed", range(12))
def test_cdf_and_sf_across_every_join(seed):
    rng = np.random.default_rng(seed)
    for _ in range(10):
        a = 10.0 ** rng.uniform(-1.5, 2.5)
        b = a * rng.uniform(-0.99, 0.99)
        q = qel.QEL._quiet(a, b, 0.0, 1.0)
        x = np.concatenate([around(y) for y in joins(q)])
        for method, sign in (("cdf", 1.0), ("sf", -1.0)):
            values = getattr(q, method)(x).reshape(-1, 2 * STEPS + 1)
            worst = max(reversals_in_ulps(row, sign).max() for row in values)
            assert worst <= MOST_ULPS, (a, b, method, worst)
