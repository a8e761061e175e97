"""Checks the mixture evaluator (nig_mixture.py) against mpmath and stores
the mpmath values in mixture_check.json beside this file, for
tests/test_nig_mixture.py.  The mpmath tails cost from a fraction of a second
to a minute each, so the values are made once, by

    .venv/bin/python tests/reference/make_mixture_check.py

(a quarter of an hour on one core) and kept.  Nothing here uses qel.

Points: random parameter sets (a log-uniform in [1e-3, 1e3], |b| < 0.999 a,
random loc and scale) and fixed extreme ones, each at bulk points (the mean
plus multiples of the standard deviation) and where either tail is 1e-20,
1e-100 and 1e-300 (located with the evaluator: any double is a valid point).
For each, mpmath's integral of the density over the tail beyond the mean on
x's side (nig_tail_mpmath.py, 30 digits) gives both tails, and every seventh
point is integrated again with Gauss-Legendre instead of tanh-sinh (the two
must agree to 1e-17, far below the accuracy being checked).

Quantiles: the evaluator's quantile for a sample of probabilities, moved by
one Newton step on mpmath's log tail (tail over density, with the density in
mpmath), which makes it exact to far beyond the evaluator's accuracy.
"""

import json
import math
import os
import sys
import time

import mpmath
import numpy as np
from mpmath import mpf

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from reference import nig_mixture as mixture  # noqa: E402
from reference import nig_tail_mpmath as tails  # noqa: E402
from reference.nig_mpmath import density  # noqa: E402

DPS = 30
SEED = 20240611
N_RANDOM = 30
FIXED = [
    (1.5, 0.5, 0.0, 1.0),
    (0.001, 0.000999, 0.0, 1.0),
    (0.001, -0.000999, 3.0, 2.0),
    (1000.0, 999.0, 0.0, 1.0),
    (1000.0, 0.0, -5.0, 0.1),
    (0.01, 0.0099, 0.0, 1.0),
    (2.0, 1.0, 0.0, 1.0),
    (20.0, 5.0, 0.0, 1.0),
    (3.0, 0.0, -1.0, 0.5),
]
BULK = [-6, -2, -0.5, 0, 0.7, 3, 8]
TAILS = [1e-20, 1e-100, 1e-300]
QUANTILE_SETS = [(1.5, 0.5, 0.0, 1.0), (0.01, 0.0099, 0.0, 1.0), (1000.0, 999.0, 0.0, 1.0),
                 (500.0, 0.0, 0.0, 1.0), (2.0, -1.9, 10.0, 3.0)]
QUANTILE_PS = [1e-300, 1e-30, 1e-3, 0.3]


def random_sets():
    rng = np.random.default_rng(SEED)
    sets = []
    for _ in range(N_RANDOM):
        a = 10 ** rng.uniform(-3, 3)
        b = a * rng.uniform(-0.999, 0.999)
        sets.append((a, b, rng.uniform(-100, 100), 10 ** rng.uniform(-2, 2)))
    return sets


def points(a, b, loc, scale):
    g = math.sqrt((a - b) * (a + b))
    mean, sd = b / g, a / g**1.5
    x = [loc + scale * (mean + k * sd) for k in BULK]
    log_p = np.log(TAILS)
    x += list(mixture.quantile(a, b, loc, scale, log_p, False))
    x += list(mixture.quantile(a, b, loc, scale, log_p, True))
    return [float(v) for v in x]


def mp_from_ld(v):
    """The exact value of a long double, as an mpf."""
    hi = float(v)
    return mpf(hi) + mpf(float(v - np.longdouble(hi)))


def relative_error(log_got, log_true):
    return abs(mpmath.expm1(mp_from_ld(log_got) - log_true))


def quantile_row(params, p, upper):
    a, b, loc, scale = params
    x0 = float(mixture.quantile(a, b, loc, scale, [math.log(p)], upper)[0])
    t = tails.tail(a, b, loc, scale, x0, upper)
    f = density(a, b, loc, scale, x0)
    # log T is smooth: one Newton step from an accurate start.
    step = (mpmath.log(t) - mpmath.log(p)) * t / f
    x = mpf(x0) + (step if upper else -step)
    return {"params": list(params), "p": p, "upper": upper, "x": mpmath.nstr(x, 25)}


def main():
    mpmath.mp.dps = DPS
    rows, worst, started = [], mpf(0), time.time()
    for params in FIXED + random_sets():
        xs = points(*params)
        lower, upper = mixture.log_tails(*params, np.array(xs))
        for n, (x, lo, up) in enumerate(zip(xs, lower, upper)):
            t_lo, t_up = tails.log_tails(*params, x)
            if len(rows) % 7 == 0:
                g_lo, g_up = tails.log_tails(*params, x, method="gauss-legendre")
                gap = max(abs(mpmath.expm1(g_lo - t_lo)), abs(mpmath.expm1(g_up - t_up)))
                if gap > 1e-17:
                    raise AssertionError(f"mpmath rules disagree at {params}, {x!r}: {gap}")
            err = max(relative_error(lo, t_lo), relative_error(up, t_up))
            worst = max(worst, err)
            rows.append({"params": list(params), "x": x.hex(),
                         "log_lower": mpmath.nstr(t_lo, 25), "log_upper": mpmath.nstr(t_up, 25)})
            print(f"{params} x={x!r}: tails {mpmath.nstr(t_lo, 8)} {mpmath.nstr(t_up, 8)},"
                  f" mixture error {float(err):.2e}  [{time.time() - started:.0f}s]", flush=True)
    quantiles = [quantile_row(params, p, upper)
                 for params in QUANTILE_SETS for p in QUANTILE_PS for upper in (False, True)]
    print(f"{len(rows)} points, largest relative error of the mixture on either tail: {float(worst):.2e}")
    with open(os.path.join(HERE, "mixture_check.json"), "w") as f:
        json.dump({"dps": DPS, "tails": rows, "quantiles": quantiles}, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
