"""Writes cdf_known_faults.json beside this file: the true tails, by mpmath at
40 digits, at points where the cdf of the build at commit ec61bf5 was
reported wrong, for tests/test_cdf_known_faults.py.  Run once,

    .venv/bin/python tests/reference/make_known_faults.py

(a few minutes).  Each case is a band of x over which that build's cdf was
off by a near-constant amount while sf was right: the points are the band's
end points, the point it was reported at (where that lies inside), and
points spread evenly between the ends.  `--locate` finds the bands again on
the installed build, by comparing cdf with 1 - sf; it is how the end points
below were found, and the only use of qel here.

Each value is mpmath's integral of the density over the tail beyond the
mean on x's side (nig_tail_mpmath.py), the other tail being one minus it,
and must agree with the mixture evaluator (nig_mixture.py) to 1e-14.
"""

import json
import os
import sys

import mpmath
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from reference import nig_mixture as mixture  # noqa: E402
from reference import nig_tail_mpmath as tails  # noqa: E402

DPS = 40

# (a, b, loc, scale), the first and last x of the band (hex), the reported x
# or None, and how many points to spread over the band.
BANDS = [
    ((2.0, 1.0, 0.0, 1.0), "-0x1.289a1d28c9470p-5", "-0x1.27659aa669e60p-5", -0.03606656395, 6),
    ((1.5, 0.5, 0.0, 1.0), "0x1.89b9474e4bd55p+0", "0x1.89b974b687437p+0", 1.537985839, 6),
    ((20.0, 5.0, 0.0, 1.0), "0x1.36cc5ae936b64p-2", "0x1.36ce3a1a256b6p-2", float(np.nextafter(0.30352, 0)), 6),
    ((20.303, 3.6572, 0.0, 1.0), "0x1.8fbd2ef4d6e88p-3", "0x1.8fbfa95d3c43cp-3", None, 8),
    ((3.0, 0.0, -1.0, 0.5), "-0x1.a5d2d0da7d714p-1", "-0x1.a5c90f9748aefp-1", None, 42),
]
# Search windows for --locate.
WINDOWS = [(-0.0363, -0.0360), (1.53797, 1.53800), (0.30350, 0.30353), (0.195184, 0.195191), (-0.8240, -0.8237)]


def band_points(first, last, reported, count):
    lo, hi = sorted((float.fromhex(first), float.fromhex(last)))
    x = set(np.linspace(lo, hi, count).tolist())
    if reported is not None:
        assert lo <= reported <= hi, reported
        x.add(reported)
    return sorted(x)


def mp_from_ld(v):
    hi = float(v)
    return mpmath.mpf(hi) + mpmath.mpf(float(v - np.longdouble(hi)))


def locate():
    """Prints each band: the run of doubles, around the search window's
    failing grid points, where |cdf - (1 - sf)| > 1e-12."""
    import qel

    for (params, *_), (lo, hi) in zip(BANDS, WINDOWS):
        dist = qel.QEL(*params)
        gap = lambda x: np.abs(dist.cdf(np.atleast_1d(x)) - (1 - dist.sf(np.atleast_1d(x)))) > 1e-12
        grid = np.linspace(lo, hi, 200001)
        bad = np.flatnonzero(gap(grid))
        ends = []
        for inside, outside in ((grid[bad[0]], grid[bad[0] - 1]), (grid[bad[-1]], grid[bad[-1] + 1])):
            while np.nextafter(outside, inside) != inside:  # bisect on the doubles
                mid = (inside + outside) / 2
                inside, outside = (mid, outside) if gap(mid)[0] else (inside, mid)
            ends.append(float(inside).hex())
        print(params, ends, f"{bad.size} grid points")


def main():
    mpmath.mp.dps = DPS
    rows = []
    for params, first, last, reported, count in BANDS:
        xs = band_points(first, last, reported, count)
        lower, upper = mixture.log_tails(*params, np.array(xs))
        for x, lo, up in zip(xs, lower, upper):
            t_lo, t_up = tails.log_tails(*params, x)
            for mine, true in ((lo, t_lo), (up, t_up)):
                gap = abs(mpmath.expm1(mp_from_ld(mine) - true))
                if gap > 1e-14:
                    raise AssertionError(f"mixture and mpmath disagree at {params}, {x!r}: {gap}")
            rows.append({"params": list(params), "x": x.hex(),
                         "lower": mpmath.nstr(mpmath.exp(t_lo), 30), "upper": mpmath.nstr(mpmath.exp(t_up), 30)})
            print(params, repr(x), rows[-1]["lower"], rows[-1]["upper"], flush=True)
    with open(os.path.join(HERE, "cdf_known_faults.json"), "w") as f:
        json.dump({"dps": DPS, "points": rows}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    locate() if "--locate" in sys.argv else main()
