"""Draws where gamma = sqrt(a^2 - b^2) is tiny (a near the smallest normal
doubles, b near a): the law is then Cauchy's to rounding over any range a
sample reaches, f(y) = a K1(a s) e^(gamma + b y) / (pi s) with a s K1(a s)
and e^(b y) both 1 but for parts in 1e290, so the reference is the
closed-form Cauchy distribution function 1/2 + atan(y) / pi."""

import math

import numpy as np
import pytest

import qel
from qel_scipy import norminvgauss

N = 200_000
PROBABILITIES = np.array([0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99])


def cauchy_cdf(y):
    return 0.5 + np.arctan(y) / math.pi


def assert_cauchy(sample, loc, scale):
    """The sample's Kolmogorov distance to the Cauchy law and its quantiles,
    against binomial bounds (a fixed seed: deterministic; the bounds are
    about four standard errors)."""
    y = np.sort((sample - loc) / scale)
    assert np.all(np.isfinite(y))
    # No atom anywhere, at loc least of all: a continuous law.
    assert np.count_nonzero(sample == loc) == 0
    assert np.unique(sample).size >= sample.size - 2
    f = cauchy_cdf(y)
    n = y.size
    distance = max(np.max(np.arange(1, n + 1) / n - f), np.max(f - np.arange(n) / n))
    assert distance < 2.0 / math.sqrt(n), distance
    got = np.quantile(y, PROBABILITIES)
    expected = np.tan(math.pi * (PROBABILITIES - 0.5))
    # The quantile's standard error sqrt(p (1 - p) / n) / f(q).
    density = 1.0 / (math.pi * (1.0 + expected**2))
    bound = 4.0 * np.sqrt(PROBABILITIES * (1 - PROBABILITIES) / n) / density
    assert np.all(np.abs(got - expected) <= bound), (got, expected)


# Both sides of where the sampler changes its form (gamma = 2^-900, about
# 1.2e-271), and a gamma below the normal doubles.
SHAPES = [
    (1e-305, 1e-305 * (1 - 1e-10), 0.0, 1.0),   # gamma 1.4e-310, subnormal
    (1e-305, -1e-305 * (1 - 1e-10), 2.0, 3.0),
    (1e-280, 0.5e-280, -1.0, 0.5),              # gamma 8.7e-281
    (1e-265, 0.9e-265, 0.0, 1.0),               # gamma 4.4e-266: the ordinary form
]


@pytest.mark.parametrize("a, b, loc, scale", SHAPES, ids=str)
def test_draws_follow_the_cauchy_limit(a, b, loc, scale):
    q = qel.QEL(a, b, loc, scale)
    sample = q.rvs(N, random_state=1)
    assert_cauchy(sample, loc, scale)
    # The library's own quantiles, which agree with the closed form.
    expected = loc + scale * np.tan(math.pi * (PROBABILITIES - 0.5))
    np.testing.assert_allclose(q.ppf(PROBABILITIES), expected, rtol=1e-12, atol=1e-12 * scale)


def test_drop_in_draws_at_tiny_gamma_with_parameters_per_element():
    a = np.array([1e-305, 1.5])
    b = np.array([1e-305 * (1 - 1e-10), 0.5])
    draws = norminvgauss.rvs(a, b, size=(N, 2), random_state=3)
    assert_cauchy(draws[:, 0], 0.0, 1.0)
    # One parameter set for every element: the draws of QEL.rvs.
    same = norminvgauss.rvs(a[0], b[0], size=1000, random_state=4)
    np.testing.assert_array_equal(same, qel.QEL(a[0], b[0]).rvs(1000, random_state=4))
