"""The yardsticks of the cdf scan, checked themselves: the mixture evaluator
(reference/nig_mixture.py) against mpmath's integrals of the density, and
the pieces those integrals rest on.  Nothing here uses qel.

* The normal variance-mean mixture that the evaluator integrates has the
  normal-inverse Gaussian density (mpmath, on the fly).
* The series for K1 in reference/nig_tail_mpmath.py agree with
  mpmath.besselk (on the fly).
* Both log tails from the evaluator agree with stored mpmath tail integrals
  (reference/make_mixture_check.py, 30 digits) to 2e-15 relative, at bulk
  points and where a tail is 1e-20, 1e-100 or 1e-300, over random and
  extreme parameter sets.
* The evaluator's quantiles agree with the stored ones, which are its
  quantiles moved by a Newton step on mpmath's log tail.
"""

import json
import math
import os

import mpmath
import numpy as np
import pytest

from reference import nig_mixture as mixture
from reference import nig_tail_mpmath as tails
from reference.nig_mpmath import density

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "mixture_check.json")) as f:
    STORED = json.load(f)


def mp_from_ld(v):
    """The exact value of a long double, as an mpf."""
    hi = float(v)
    return mpmath.mpf(hi) + mpmath.mpf(float(v - np.longdouble(hi)))


@pytest.mark.parametrize("a, b, y", [(1.5, 0.5, 0.3), (2.0, -1.9, -3.0), (0.1, 0.05, 10.0), (20.0, 5.0, 0.3)])
def test_mixture_has_the_nig_density(a, b, y):
    # Y | V ~ N(b V, V), V inverse Gaussian with mean 1/g and shape 1: the
    # density of Y, integrated over t = log V, is a K1(a s) e^(g + b y) / (pi s).
    with mpmath.workdps(25):
        a, b, y = (mpmath.mpf(v) for v in (a, b, y))
        g = mpmath.sqrt(a * a - b * b)

        def integrand(t):
            v = mpmath.exp(t)
            mixing = mpmath.exp(-((g * v - 1) ** 2) / (2 * v)) / mpmath.sqrt(2 * mpmath.pi * v**3)
            return v * mixing * mpmath.npdf(y, b * v, mpmath.sqrt(v))

        mixed = mpmath.quad(integrand, mpmath.linspace(-30, 30, 61))
        assert abs(mixed / density(a, b, 0, 1, y) - 1) < mpmath.mpf(10) ** -20


@pytest.mark.parametrize("dps", [30, 40])
def test_k1_series_agree_with_besselk(dps):
    with mpmath.workdps(dps):
        # Both sides of the switch between the two series, and far out.
        z = [1e-4, 0.3, 1.5, 7.0, 30.0, 1.2 * (dps + 5) * 0.999, 1.2 * (dps + 5) * 1.001, 300.0, 1e5]
        assert tails.k1_agrees_with_besselk(z) < mpmath.mpf(10) ** (2 - dps)


def stored_groups():
    groups = {}
    for row in STORED["tails"]:
        groups.setdefault(tuple(row["params"]), []).append(row)
    return groups


GROUPS = stored_groups()


@pytest.mark.parametrize("params", sorted(GROUPS), ids=str)
def test_tails_match_mpmath(params):
    rows = GROUPS[params]
    x = np.array([float.fromhex(row["x"]) for row in rows])
    lower, upper = mixture.log_tails(*params, x)
    for row, lo, up in zip(rows, lower, upper):
        for got, key in ((lo, "log_lower"), (up, "log_upper")):
            error = abs(mpmath.expm1(mp_from_ld(got) - mpmath.mpf(row[key])))
            assert error < 2e-15, (row["x"], key, float(error))


@pytest.mark.parametrize("row", STORED["quantiles"], ids=lambda r: f"{r['params']}-{r['p']}-{r['upper']}")
def test_quantiles_match_mpmath(row):
    a, b, loc, scale = row["params"]
    got = mixture.quantile(a, b, loc, scale, [math.log(row["p"])], row["upper"])[0]
    expected = mpmath.mpf(row["x"])
    assert abs(got - expected) <= 1e-15 * max(abs(expected - loc), scale), (got, expected)
