"""pdf where the standardised density is below the smallest normal double
and the scale brings it back to an ordinary number: within the density's
bar, 1e-13 plus one unit in the last place of |log pdf|, against mpmath at
40 digits, at the exact x given."""

import math

import mpmath
import numpy as np
import pytest

import qel
from reference.nig_mpmath import density


def bar(reference):
    return 1e-13 + np.spacing(abs(float(mpmath.log(reference))))


def check(a, b, scale, points):
    got = qel.QEL(a, b, 0.0, scale).pdf(np.asarray(points, dtype=float))
    with mpmath.workdps(40):
        for x, value in zip(points, got):
            reference = density(a, b, 0.0, scale, x)
            assert abs(mpmath.mpf(float(value)) / reference - 1) <= bar(reference), (a, b, scale, x, value)


@pytest.mark.parametrize(
    "a, b, scale, x",
    [(1.0, 0.5, 1e-300, -7.524226497308104e-298), (0.3, 0.1, 3e-310, 1.6797310660171732e-306)],
)
def test_the_points_of_the_review(a, b, scale, x):
    check(a, b, scale, [x])


@pytest.mark.parametrize("seed", range(6))
def test_random_shapes_and_scales(seed):
    """Six points per shape in either tail where log f lies between -744 and
    -709 (f subnormal) and pdf = f / scale above 1e-300."""
    rng = np.random.default_rng(seed)
    for _ in range(8):
        a = float(math.exp(rng.uniform(math.log(0.05), math.log(30.0))))
        b = float(a * rng.uniform(-0.95, 0.95))
        scale = float(10.0 ** -rng.uniform(5, 310))
        standard = qel.QEL._quiet(a, b, 0.0, 1.0)
        y = np.concatenate([-np.geomspace(1, 1e5, 4000), np.geomspace(1, 1e5, 4000)])
        log_f = standard.logpdf(y)
        chosen = y[(log_f < -709) & (log_f > -744) & (log_f - math.log(scale) > -690)]
        if chosen.size:
            check(a, b, scale, rng.choice(chosen, size=min(6, chosen.size), replace=False) * scale)
