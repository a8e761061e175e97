"""The native log-likelihood sums (qel_arch's, with a variance per point, and
the fit's, without) against mpmath; the same doubles in every build of the
loops and on any number of threads; the start of the fit, which qel_arch
takes for its starting values."""

import math

import mpmath
import numpy as np
import pytest
from scipy import stats

import _qel_test_hooks as hooks
import qel

from conftest import digests_with_one_and_two_threads, reference_pdf

# Shapes across the density's branches (a s on both sides of 1 in one
# block, b near a, a large a) and placements with and without loc and scale.
SETS = [
    (1.5, 0.5, 0.0, 1.0),
    (0.1, 0.09, 0.0, 1.0),
    (2.0, -0.3, 0.12, 1.3),
    (20.0, 5.0, -1.0, 0.5),
    (50.0, 49.99, -2.0, 7.0),
    (1e6, 1e6 * (1 - 1e-12), 0.0, 1.0),
]


def sample(params, n, seed=5):
    """Points from the bulk far into the tails, with variances over a wide
    range."""
    a, b, loc, scale = params
    g = math.sqrt((a - b) * (a + b))
    mean, sd = loc + scale * b / g, scale * a / g**1.5
    rng = np.random.default_rng(seed)
    x = mean + sd * rng.choice([0.3, 1.0, 5.0, 50.0, 1e4], n) * rng.standard_normal(n)
    variance = np.exp(rng.uniform(-3.0, 3.0, n))
    return x, variance


def mpmath_sum(params, x, variance):
    """The sum of log f(x / sqrt(v)) - log(v) / 2 and of the terms' sizes."""
    total = mpmath.mpf(0)
    size = 0.0
    with mpmath.workdps(40):
        for xi, vi in zip(x, variance):
            # The standardised point as the double that x / sqrt(v) is.
            point = xi / math.sqrt(vi)
            term = mpmath.log(reference_pdf(*params, point)) - mpmath.log(mpmath.mpf(vi)) / 2
            total += term
            size += max(1.0, abs(float(term)))
    return total, size


@pytest.mark.parametrize("params", SETS, ids=str)
def test_sum_with_variances_against_mpmath(params):
    # Past eight rounds of a block, where the products are first split.
    x, variance = sample(params, 264)
    expected, size = mpmath_sum(params, x, variance)
    got = qel.QEL._log_likelihood(x, variance, *params)
    assert abs(got - expected) <= 2e-15 * size, (got, expected)
    # Without variances (all 1), the fit's sum: log f(x) alone.
    ones = np.ones_like(x)
    plain, plain_size = mpmath_sum(params, x, ones)
    paths = hooks.log_likelihood_paths(qel.QEL._quiet(*params), list(x), None)
    for build, value in paths.items():
        assert abs(value - plain) <= 2e-15 * plain_size, (build, value, plain)


def test_variances_far_from_1_against_mpmath():
    # Variances beyond the ones the lanes' products take, and either side of
    # those bounds, among ordinary points in one block.
    params = SETS[2]
    x, variance = sample(params, 64, seed=9)
    x = x / np.max(np.abs(x))
    variance[:8] = [1e-40, 1e40, 5e-310, 2.0**-100, 2.0**-100 * 0.99, 2.0**100, 2.0**100 * 1.01, 1e-300]
    x[:8] *= np.sqrt(variance[:8])
    expected, size = mpmath_sum(params, x, variance)
    assert abs(qel.QEL._log_likelihood(x, variance, *params) - expected) <= 2e-15 * size


@pytest.mark.parametrize("params", SETS[:4], ids=str)
@pytest.mark.parametrize("largest", [0, 20, 50])
def test_variances_that_are_powers_of_two_move_the_sum_by_their_logs(params, largest):
    # With v = 4^k, x / sqrt(v) = x / 2^k exactly: the sum is the one at the
    # points x / 2^k less ln 2 times the sum of the k, in closed form.  All k
    # at 50 (v = 2^100) would overflow a product of a block's variances
    # without its splits.
    rng = np.random.default_rng(largest)
    x, _ = sample(params, 5030, seed=3)
    k = np.full(x.size, 50) if largest == 50 else rng.integers(-largest, largest + 1, x.size)
    variance = np.ldexp(1.0, 2 * k)
    unscaled = np.ldexp(x, -k)
    plain = qel.QEL._log_likelihood(unscaled, np.ones_like(x), *params)
    expected = plain - math.log(2) * float(np.sum(k))
    size = abs(plain) + math.log(2) * float(np.sum(np.abs(k)))
    assert abs(qel.QEL._log_likelihood(x, variance, *params) - expected) <= 1e-15 * size


@pytest.mark.parametrize("params", SETS, ids=str)
@pytest.mark.parametrize("n", [1, 31, 33, 2048, 5030])
def test_every_build_gives_the_same_sum(params, n):
    x, variance = sample(params, n, seed=n)
    q = qel.QEL._quiet(*params)
    for v in (list(variance), None):
        paths = hooks.log_likelihood_paths(q, list(x), v)
        values = set(paths.values())
        assert len(values) == 1, paths
        if v is not None:
            assert qel.QEL._log_likelihood(x, variance, *params) == paths["portable"]


def test_sum_is_the_same_on_one_and_two_threads():
    # Long enough to be split over the team.
    script = """
        import numpy as np, qel
        rng = np.random.default_rng(8)
        for a, b, loc, scale in [(1.5, 0.5, 0.0, 1.0), (0.1, 0.09, 0.3, 2.0)]:
            x = rng.standard_normal(300_001) * 20
            v = np.exp(rng.uniform(-2, 2, x.size))
            print("DIGEST", qel.QEL._log_likelihood(x, v, a, b, loc, scale).hex())
    """
    one, two = digests_with_one_and_two_threads(script)
    assert one == two and len(one) == 2


@pytest.mark.parametrize(
    "x, variance, params, expected",
    [
        ([], [], (1.5, 0.5, 0.0, 1.0), 0.0),
        ([0.3, 1.0], [1.0, -1.0], (1.5, 0.5, 0.0, 1.0), math.nan),
        ([0.3, 1.0], [1.0, 0.0], (1.5, 0.5, 0.0, 1.0), math.nan),
        ([0.3, 1.0], [1.0, math.nan], (1.5, 0.5, 0.0, 1.0), math.nan),
        ([0.3, math.nan], [1.0, 1.0], (1.5, 0.5, 0.0, 1.0), math.nan),
        # x / sqrt(inf) = 0, a finite density, and -log(inf) / 2.
        ([0.3, 1.0], [1.0, math.inf], (1.5, 0.5, 0.0, 1.0), -math.inf),
        ([0.3, math.inf], [1.0, 1.0], (1.5, 0.5, 0.0, 1.0), -math.inf),
        # Outside the family.
        ([0.3, 1.0], [1.0, 1.0], (0.5, 1.5, 0.0, 1.0), math.nan),
        ([0.3, 1.0], [1.0, 1.0], (1.5, 0.5, 0.0, -1.0), math.nan),
    ],
)
def test_edges_of_the_sum(x, variance, params, expected):
    got = qel.QEL._log_likelihood(np.array(x, float), np.array(variance, float), *params)
    if math.isnan(expected):
        assert math.isnan(got)
    else:
        assert got == expected


def test_sum_reads_any_layout_and_refuses_mismatched_arrays():
    x, variance = sample(SETS[2], 400)
    whole = qel.QEL._log_likelihood(x, variance, *SETS[2])
    wide = np.zeros((400, 3))
    wide[:, 1] = x
    assert qel.QEL._log_likelihood(wide[:, 1], variance.tolist(), *SETS[2]) == whole
    unaligned = np.frombuffer(b"\0" + x.tobytes(), dtype=np.float64, count=x.size, offset=1)
    assert qel.QEL._log_likelihood(unaligned, variance, *SETS[2]) == whole
    with pytest.raises(ValueError, match="one-dimensional and of one length"):
        qel.QEL._log_likelihood(x, variance[:-1], *SETS[2])
    with pytest.raises(ValueError, match="one-dimensional and of one length"):
        qel.QEL._log_likelihood(x.reshape(20, 20), variance.reshape(20, 20), *SETS[2])


def unit_moments(a, rho):
    """(a, b, loc, scale) of shape a and skew rho with mean 0 and variance 1."""
    gamma = a * math.sqrt(1 - rho * rho)
    scale = gamma**1.5 / a
    return a, rho * a, -scale * rho * a / gamma, scale


@pytest.mark.parametrize("truth", [(1.8, 0.4, 0.5, 2.0), (0.3, -0.2, 0.0, 1.0), (40.0, 5.0, -3.0, 0.01)], ids=str)
def test_fit_start_has_the_samples_moments_and_tops_its_ladder(truth):
    x = stats.norminvgauss(truth[0], truth[1], loc=truth[2], scale=truth[3]).rvs(
        size=3000, random_state=np.random.default_rng(2))
    a, b, loc, scale = qel.QEL._fit_start(x)
    gamma = math.sqrt((a - b) * (a + b))
    assert loc + scale * b / gamma == pytest.approx(x.mean(), rel=1e-12, abs=1e-12 * x.std())
    assert scale**2 * a**2 / gamma**3 == pytest.approx(x.var(), rel=1e-12)
    # The most likely of its ladder: every rung with its skew and the
    # sample's mean and variance, by SciPy's density.
    z = (x - x.mean()) / x.std()

    def log_likelihood(shape):
        sa, sb, sloc, sscale = unit_moments(*shape)
        return np.sum(stats.norminvgauss(sa, sb, loc=sloc, scale=sscale).logpdf(z))

    rho = b / a
    best = log_likelihood((a, rho))
    for rung in [0.05, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0]:
        assert log_likelihood((rung, rho)) <= best + 1e-9 * abs(best)
    # A start the fit then climbs from.
    fitted = qel.QEL.fit(x)
    assert np.sum(qel.QEL._quiet(*fitted).logpdf(x)) >= np.sum(qel.QEL._quiet(a, b, loc, scale).logpdf(x))


@pytest.mark.parametrize(
    "data, message",
    [
        ([1.0, 2.0, 3.0], "at least 4 data points"),
        ([1.0, 2.0, math.nan, 3.0, 4.0], "must be finite"),
        ([2.0] * 6, "all data points are equal"),
    ],
)
def test_fit_start_refuses_what_fit_refuses(data, message):
    for method in (qel.QEL._fit_start, qel.QEL.fit):
        with pytest.raises(ValueError, match=message):
            method(np.array(data))
