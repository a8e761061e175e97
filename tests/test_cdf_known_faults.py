"""cdf and sf at points where the cdf was once reported wrong: five bands of
x over which the build at commit ec61bf5 gave a cdf off by 3e-11 to 3e-4
while sf was right.  The true tails are mpmath integrals of the density at
40 digits, cross-checked by the mixture evaluator, stored by
reference/make_known_faults.py.

cdf must be within 5e-13 of P(X <= x) relative to it and sf within 5e-13 of
P(X > x) relative to it: relative accuracy of each tail on its own side, and
an absolute bound of the same size on the other."""

import json
import os

import mpmath
import numpy as np
import pytest

import qel

RELATIVE = 5e-13

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "cdf_known_faults.json")) as f:
    POINTS = json.load(f)["points"]
GROUPS = {}
for row in POINTS:
    GROUPS.setdefault(tuple(row["params"]), []).append(row)


@pytest.mark.parametrize("params", sorted(GROUPS), ids=str)
def test_cdf_and_sf_at_reported_points(params):
    rows = GROUPS[params]
    x = np.array([float.fromhex(row["x"]) for row in rows])
    dist = qel.QEL(*params)
    got = {"cdf": dist.cdf(x), "sf": dist.sf(x)}
    failures = []
    for i, row in enumerate(rows):
        for what, key in (("cdf", "lower"), ("sf", "upper")):
            expected = mpmath.mpf(row[key])
            error = abs(mpmath.mpf(float(got[what][i])) / expected - 1)
            if error > RELATIVE:
                failures.append((float(error), f"{what}({x[i]!r}) = {got[what][i]!r}, expected {mpmath.nstr(expected, 17)},"
                                               f" relative error {float(error):.3g}"))
    failures.sort(reverse=True)
    assert not failures, f"{params}: {len(failures)} of {2 * len(rows)} values out, worst first:\n" + "\n".join(
        line for _, line in failures[:12])
