"""The normal-score map beyond its knots, ppf(Phi(v)), in mpmath, stored in
map_tails.json beside this file for tests/test_normal_map.py.  Made once, by

    .venv/bin/python tests/reference/make_map_tail_reference.py

(a few minutes on a few cores) and kept.  Nothing here uses qel.

For each (a, b, loc, scale) and v the tail beyond v, log Phi(v) below 0 and
log Phi(-v) above, is formed in mpmath at 30 digits, and x with the NIG's
tail on the same side equal to it is found by Newton steps on the log of the
tail: the tail is mpmath's integral of the density over pieces of the decay
length (nig_tail_mpmath.py, Gauss-Legendre), the slope the density over the
tail.  The steps start from the exponential tail's rough quantile, not from
any value of qel's, and stop below 1e-22 of max(|x - loc|, scale).  At the
root the tail is integrated again with tanh-sinh on the same pieces: the two
rules' logs must agree to 1e-20.
"""

import json
import os
import sys
from multiprocessing import Pool

import mpmath
from mpmath import mpf

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from reference import nig_tail_mpmath as tails  # noqa: E402

# (a, b, loc, scale) and the scores beyond the knots at -5 and 5: just
# beyond them, moderately far, where Phi(v) is near the smallest doubles
# (v = -37.5) and where it underflows (v = -39, -40).
CASES = [
    ((1.5, 0.5, 0.0, 1.0), [8.0, -8.0, 5.25, -5.25, 20.0, -20.0, 37.5, -37.5, 38.0, -39.0, 40.0]),
    ((0.5, 0.0, 0.0, 1.0), [-8.0, 37.0, -40.0]),
    ((0.8, -0.3, 2.0, 3.0), [6.0, -6.0, 30.0, -30.0]),
    ((50.0, 49.0, 0.0, 1.0), [7.0, -7.0, 38.5]),
    ((0.1, 0.09, -1.0, 0.5), [6.0, -6.0, 25.0]),
]


def map_reference(job):
    params, v = job
    with mpmath.workdps(30):
        a, b, loc, scale = (mpf(p) for p in params)
        upper = v > 0
        log_tail = mpmath.log(mpmath.ncdf(mpf(-v) if upper else mpf(v)))
        rate = (a - b) if upper else (a + b)
        x = loc + scale * (-log_tail / rate if upper else log_tail / rate)
        for _ in range(100):
            t = tails.tail(a, b, loc, scale, x, upper, "gauss-legendre")
            f = tails.density(a, b, loc, scale, x)
            step = (mpmath.log(t) - log_tail) / (-f / t if upper else f / t)
            x -= step
            if abs(step) < mpf(10) ** -22 * max(abs(x - loc), scale):
                break
        else:
            raise RuntimeError(f"no convergence for {params}, {v}")
        check = tails.tail(a, b, loc, scale, x, upper, "tanh-sinh")
        if abs(mpmath.log(check) - log_tail) > mpf(10) ** -20 * abs(log_tail):
            raise RuntimeError(f"the two rules disagree for {params}, {v}")
        return {"params": list(params), "v": v, "x": mpmath.nstr(x, 25)}


def main():
    jobs = [(params, v) for params, vs in CASES for v in vs]
    with Pool(4) as pool:
        rows = pool.map(map_reference, jobs)
    with open(os.path.join(HERE, "map_tails.json"), "w") as f:
        json.dump(rows, f, indent=1)


if __name__ == "__main__":
    main()
