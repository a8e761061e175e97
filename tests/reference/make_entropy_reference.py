"""Computes the stored differential entropies with mpmath and writes them
to entropy_reference.json beside this file:

    .venv/bin/python tests/reference/make_entropy_reference.py

The entropy -integral of f log f over the line is integrated in mpmath
at 30 digits, the range split at the mode region, at multiples of the
standard deviation around the mean and at multiples of each tail's decay
length, where the integrand changes character. Each value is checked
against a second method: SciPy's `quad` of -f log f with SciPy's own
density over the same pieces, which must agree to 1e-9. Nothing here uses
qel.
"""

import json
import math
import os
import warnings

import mpmath
from mpmath import mpf
from scipy import integrate, stats

from nig_mpmath import density

HERE = os.path.dirname(os.path.abspath(__file__))
DPS = 30

# (a, b, loc, scale): the defaults, heavy and skewed tails, a near-Gaussian
# shape, and loc and scale away from 0 and 1.
CASES = [
    (1.5, 0.5, 0.0, 1.0),
    (0.1, 0.09, 0.0, 1.0),
    (1.0, -0.99, 0.0, 1.0),
    (0.5, 0.0, 0.0, 1.0),
    (50.0, 49.0, 0.0, 1.0),
    (200.0, 0.0, 0.0, 1.0),
    (3.0, 1.0, -2.0, 0.01),
    (0.8, -0.3, 2.0, 30.0),
]


def split_points(a, b, loc, scale):
    gamma = math.sqrt((a - b) * (a + b))
    mean = loc + scale * b / gamma
    sd = scale * a / gamma**1.5
    points = {loc + scale * k for k in (-2, -1, -0.5, 0, 0.5, 1, 2)}
    points |= {mean + sd * k for k in (-16, -8, -4, -2, -1, 0, 1, 2, 4, 8, 16)}
    for k in (1, 4, 16, 64, 256):
        points.add(mean + k * scale / (a - b))
        points.add(mean - k * scale / (a + b))
    return sorted(points)


def entropy_mpmath(params, points):
    def integrand(x):
        f = density(*params, x)
        return -f * mpmath.log(f) if f > 0 else mpf(0)

    with mpmath.workdps(DPS):
        return mpmath.quad(integrand, [-mpmath.inf] + [mpf(p) for p in points] + [mpmath.inf])


def entropy_double(params, points):
    a, b, loc, scale = params
    peer = stats.norminvgauss(a, b, loc=loc, scale=scale)

    def integrand(x):
        f = peer.pdf(x)
        return -f * math.log(f) if f > 0 else 0.0

    ends = [-math.inf] + points + [math.inf]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return sum(integrate.quad(integrand, lo, hi, limit=200, epsabs=1e-14, epsrel=1e-13)[0]
                   for lo, hi in zip(ends[:-1], ends[1:]))


def main():
    rows = []
    for params in CASES:
        points = split_points(*params)
        value = entropy_mpmath(params, points)
        check = entropy_double(params, points)
        if abs(float(value) - check) > 1e-9 * max(1.0, abs(check)):
            raise SystemExit(f"{params}: mpmath {value} and quad {check} disagree")
        rows.append({"params": list(params), "entropy": mpmath.nstr(value, 22)})
        print(params, rows[-1]["entropy"], flush=True)
    with open(os.path.join(HERE, "entropy_reference.json"), "w") as f:
        json.dump({"dps": DPS, "entropy": rows}, f, indent=1)


if __name__ == "__main__":
    main()
