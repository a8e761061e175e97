"""Computes the stored reference values of the cumulative distribution and
the quantile with mpmath, and writes them to reference_values.json beside
this file.  mpmath's K1 costs milliseconds a call, so integrals of the
density take seconds each: the values are made once, by

    .venv/bin/python tests/reference/make_reference.py

and kept.  Nothing here uses qel.  The cumulative distribution is the one
qel defines: the density integrated between the cut-offs loc -+ 60 |scale|,
the left tail below loc and one minus the right tail from loc on.
"""

import json
import math
import multiprocessing
import os
import sys

import mpmath
from scipy import stats

from nig_mpmath import density

HERE = os.path.dirname(os.path.abspath(__file__))
DPS = 25

# (a, b, loc, scale), points as offsets from loc in scales.
CDF_CASES = [
    ((1.5, 0.5, 0.0, 1.0), [-59.5, -30, -5, -1, -0.25, 0, 0.5, 1, 2, 10, 45]),
    ((1.5, 0.5, 100.0, 1.0), [-30, -1, 0, 1, 10]),
    ((1.5, 0.5, 20000.0, 1.0), [-2, -0.5, 0, 0.7, 3]),
    ((1.5, 0.5, 0.0, 100.0), [-40, -1, -1e-6, 0, 0.3, 5]),
    ((1.5, 0.5, -3.0, 0.01), [-8, -1, 0, 1, 8]),
    ((50.0, 49.0, 0.0, 1.0), [-2, 0, 2, 4, 4.9, 6, 8, 12, 20]),
    ((0.8, -0.3, 2.0, 3.0), [-50, -4, -1, 0, 1, 4, 30]),
]

PPF_CASES = [
    ((1.5, 0.5, 0.0, 1.0), [1e-9, 1e-4, 0.02, 0.1, 0.5, 0.9, 0.98, 0.9999]),
    ((1.5, 0.5, 20000.0, 1.0), [0.001, 0.3, 0.5, 0.95]),
    ((1.5, 0.5, 0.0, 100.0), [0.01, 0.3, 0.5, 0.7, 0.99]),
    ((50.0, 49.0, 0.0, 1.0), [0.001, 0.2, 0.5, 0.8, 0.999]),
    ((0.8, -0.3, 2.0, 3.0), [0.05, 0.4, 0.6, 0.97]),
]

# Normal scores between the knots of the default 200-knot grid on [-5, 5],
# and a few more, for the normal-score map of the default distribution.
MAP_SCORES = [-4.99, -4.7, -3.3, -2.1, -1.234, -0.5, -0.02, 0.013, 0.4, 1.1, 1.9, 2.6, 3.05, 4.2, 4.97]


class Cumulative:
    """qel's cumulative distribution in mpmath, computed from anchors: each
    value is integrated from the nearest point already known on the same
    side of loc, so a walk over nearby points costs short integrals only."""

    def __init__(self, a, b, loc, scale):
        self.params = (a, b, loc, scale)
        self.loc = loc
        self.scale = scale
        half = 60.0 * abs(scale)
        self.lower, self.upper = loc - half, loc + half
        self.left = {self.lower: mpmath.mpf(0)}   # x < loc
        self.right = {self.upper: mpmath.mpf(1)}  # x >= loc

    def pdf(self, x):
        return density(*self.params, x)

    def _integral(self, lo, hi):
        sign = 1
        if lo > hi:
            lo, hi, sign = hi, lo, -1
        marks = [self.loc + self.scale * k for k in (-20, -5, -2, -1, -0.5, 0, 0.5, 1, 2, 5, 20)]
        pts = [mpmath.mpf(lo)] + [mpmath.mpf(m) for m in sorted(marks) if lo < m < hi] + [mpmath.mpf(hi)]
        return sign * mpmath.quad(self.pdf, pts)

    def __call__(self, x):
        if x < self.lower:
            return mpmath.mpf(0)
        if x > self.upper:
            return mpmath.mpf(1)
        known = self.left if x < self.loc else self.right
        anchor = min(known, key=lambda k: abs(mpmath.mpf(k) - mpmath.mpf(x)))
        value = known[anchor] + self._integral(anchor, x)
        known[x] = value
        return value


def quantile(cumulative, p, start):
    """Newton on the mpmath cumulative distribution from an independent start
    (scipy's quantile), to far below double precision."""
    x = mpmath.mpf(start)
    for _ in range(40):
        step = (cumulative(x) - p) / cumulative.pdf(x)
        x -= step
        if abs(step) < mpmath.mpf(10) ** (-(DPS - 5)) * max(1, abs(x)):
            return x
    raise RuntimeError(f"no convergence for p={p}")


def cdf_job(case):
    mpmath.mp.dps = DPS
    (a, b, loc, scale), offsets = case
    cumulative = Cumulative(a, b, loc, scale)
    out = []
    # Walk each side outward from loc's neighbourhood in sorted order, so the
    # anchors stay close.
    for offset in sorted(offsets):
        x = loc + scale * offset
        out.append({"params": [a, b, loc, scale], "x": x, "cdf": mpmath.nstr(cumulative(x), 22)})
    return out


def ppf_job(case):
    mpmath.mp.dps = DPS
    (a, b, loc, scale), probabilities = case
    cumulative = Cumulative(a, b, loc, scale)
    peer = stats.norminvgauss(a, b, loc=loc, scale=scale)
    out = []
    for p in probabilities:
        x = quantile(cumulative, mpmath.mpf(p), peer.ppf(p))
        out.append({"params": [a, b, loc, scale], "p": p, "ppf": mpmath.nstr(x, 22)})
    return out


def map_job(_):
    mpmath.mp.dps = DPS
    cumulative = Cumulative(1.5, 0.5, 0.0, 1.0)
    peer = stats.norminvgauss(1.5, 0.5)
    out = []
    for v in MAP_SCORES:
        p = mpmath.ncdf(mpmath.mpf(v))
        x = quantile(cumulative, p, peer.ppf(float(p)))
        out.append({"params": [1.5, 0.5, 0.0, 1.0], "v": v, "ppf": mpmath.nstr(x, 22)})
    return out


def main():
    jobs = [(cdf_job, c) for c in CDF_CASES] + [(ppf_job, c) for c in PPF_CASES] + [(map_job, None)]
    with multiprocessing.Pool(os.cpu_count()) as pool:
        results = pool.map(run, jobs)
    table = {"cdf": [], "ppf": [], "map": []}
    for (job, _), rows in zip(jobs, results):
        table[{cdf_job: "cdf", ppf_job: "ppf", map_job: "map"}[job]].extend(rows)
    path = os.path.join(HERE, "reference_values.json")
    with open(path, "w") as f:
        json.dump({"dps": DPS, **table}, f, indent=1)
        f.write("\n")
    print(f"wrote {path}", file=sys.stderr)


def run(job):
    fn, arg = job
    return fn(arg)


if __name__ == "__main__":
    main()
