"""What the drop-in gets from being a scipy.stats.rv_continuous: expect,
moment, random_state, the support attributes, fit's options, and SciPy's
functions that take a distribution (scipy.stats.fit, goodness_of_fit).
Expected values from the mixture's moments in mpmath and from SciPy's quad
of the density written out in NumPy."""

import mpmath
import numpy as np
import pytest
from scipy import integrate, special, stats
from scipy.stats._distn_infrastructure import rv_continuous_frozen

import qel_scipy

OURS = qel_scipy.norminvgauss


def numpy_density(x, a, b, loc, scale):
    """The density as written, in NumPy with SciPy's exponentially scaled
    K1: no code of qel's."""
    y = (x - loc) / scale
    s = np.sqrt(1.0 + y * y)
    gamma = np.sqrt(a * a - b * b)
    return a * special.k1e(a * s) * np.exp(gamma + b * y - a * s) / (np.pi * s * scale)


def quad_expectation(fn, a, b, loc, scale, lb=None, ub=None):
    """The integral of fn(x) f(x) over [lb, ub] (None for an infinite
    end) by SciPy's quad in pieces growing geometrically from loc; an
    infinite end is cut where the density has fallen by e^-90 from its
    decay rate alone."""
    reach = 90.0 / (a - abs(b))
    marks = sorted({loc + scale * s * k for s in (-1, 1) for k in (0, 0.5, 1, 2, 4, 8, 16, 32, 64, reach)
                    if k <= reach})
    low = loc - scale * reach if lb is None else lb
    high = loc + scale * reach if ub is None else ub
    ends = [low] + [m for m in marks if low < m < high] + [high]
    return sum(integrate.quad(lambda x: fn(x) * numpy_density(x, a, b, loc, scale), lo, hi, epsabs=0,
                              epsrel=1e-13, limit=200)[0] for lo, hi in zip(ends[:-1], ends[1:]))


def mixture_moment(order, a, b, loc, scale):
    """E[X^order] in mpmath from the normal variance-mean mixture
    X = loc + scale (b V + sqrt(V) Z), V inverse Gaussian with mean 1/gamma
    and shape 1: the inverse Gaussian's moments are finite sums, Z's are
    (j - 1)!!."""
    with mpmath.workdps(40):
        a, b, loc, scale = (mpmath.mpf(v) for v in (a, b, loc, scale))
        mu = 1 / mpmath.sqrt(a * a - b * b)

        def v_moment(k):
            if k == 0:
                return mpmath.mpf(1)
            return mu**k * sum(mpmath.factorial(k - 1 + i) / (mpmath.factorial(i) * mpmath.factorial(k - 1 - i))
                               * (mu / 2) ** i for i in range(k))

        def y_moment(n):
            return sum(mpmath.binomial(n, j) * b ** (n - j) * mpmath.fac2(j - 1) * v_moment(n - j // 2)
                       for j in range(0, n + 1, 2))

        return sum(mpmath.binomial(order, k) * loc ** (order - k) * scale**k * y_moment(k) for k in range(order + 1))


def test_a_scipy_distribution():
    assert isinstance(OURS, stats.rv_continuous)
    frozen = OURS(1.5, 0.5, loc=1.0)
    assert isinstance(frozen, rv_continuous_frozen)
    # As in SciPy, whose norminvgauss has shape parameters of these names
    # too: the attributes a and b are the support's ends.
    assert (OURS.a, OURS.b) == (stats.norminvgauss.a, stats.norminvgauss.b) == (-np.inf, np.inf)
    assert (frozen.a, frozen.b) == (-np.inf, np.inf)
    assert OURS.shapes == "a, b" and OURS.numargs == 2


# (a, b, loc, scale, func, lb, ub, conditional)
EXPECT_CASES = [
    (1.5, 0.5, 0.0, 1.0, None, None, None, False),
    (1.5, 0.5, 1.0, 2.0, lambda x: x**2, None, None, False),
    (0.8, -0.3, 0.0, 1.0, lambda x: x, None, -1.0, True),
    (3.0, 1.0, -1.0, 0.5, lambda x: np.cos(x), -2.0, 1.0, False),
    (1.5, 0.5, 0.0, 1.0, lambda x: x**3, 0.5, 3.0, True),
]


@pytest.mark.parametrize("a, b, loc, scale, func, lb, ub, conditional", EXPECT_CASES)
def test_expect(a, b, loc, scale, func, lb, ub, conditional):
    got = OURS.expect(func, (a, b), loc=loc, scale=scale, lb=lb, ub=ub, conditional=conditional)
    frozen = OURS(a, b, loc=loc, scale=scale).expect(func, lb=lb, ub=ub, conditional=conditional)
    assert type(got) is np.float64 and frozen == got
    want = quad_expectation((lambda x: x) if func is None else func, a, b, loc, scale, lb, ub)
    if conditional:
        want /= quad_expectation(lambda x: 1.0, a, b, loc, scale, lb, ub)
    assert abs(got - want) <= 1e-9 * max(1.0, abs(want)), (got, want)


@pytest.mark.parametrize("order", [0, 1, 2, 3, 4, 5, 6])
@pytest.mark.parametrize("a, b, loc, scale", [(1.5, 0.5, 0.0, 1.0), (0.9, -0.4, 1.0, 2.0), (4.0, 3.0, -0.5, 0.3)])
def test_moment(order, a, b, loc, scale):
    """Raw moments of every order, exactly (from the cumulants), against
    the mixture's moments in mpmath."""
    got = OURS.moment(order, a, b, loc=loc, scale=scale)
    assert type(got) is np.float64
    want = mixture_moment(order, a, b, loc, scale)
    assert abs(got - want) <= 1e-12 * max(1.0, abs(want)), (got, want)
    assert OURS(a, b, loc, scale).moment(order) == got


def test_moment_over_parameter_arrays():
    a = np.array([1.5, 0.9, -1.0])
    got = OURS.moment(5, a, np.array([0.5, -0.4, 0.0]), loc=[0.0, 1.0, 0.0])
    assert got.shape == (3,) and np.isnan(got[2])
    assert got[0] == OURS.moment(5, 1.5, 0.5) and got[1] == OURS.moment(5, 0.9, -0.4, loc=1.0)


def test_assigned_random_state_takes_effect():
    """Assigning random_state seeds the draws that name none, of the family
    and, separately, of a frozen object."""
    try:
        OURS.random_state = 5
        first = OURS.rvs(1.5, 0.5, size=20)
        OURS.random_state = 5
        np.testing.assert_array_equal(OURS.rvs(1.5, 0.5, size=20), first)
        assert not np.array_equal(OURS.rvs(1.5, 0.5, size=20), first)  # the state advanced
        np.testing.assert_array_equal(OURS.rvs(1.5, 0.5, size=20, random_state=5), first)
        frozen = OURS(1.5, 0.5)
        frozen.random_state = np.random.default_rng(9)
        mine = frozen.rvs(size=10)
        frozen.random_state = np.random.default_rng(9)
        np.testing.assert_array_equal(frozen.rvs(size=10), mine)
        np.testing.assert_array_equal(OURS.rvs(1.5, 0.5, size=10, random_state=np.random.default_rng(9)), mine)
    finally:
        OURS.random_state = None
    assert OURS.random_state is np.random.mtrand._rand


SAMPLE = OURS.rvs(1.5, 0.5, loc=0.2, scale=1.3, size=2000, random_state=11)


def test_fit_gives_numpy_floats_and_holds_what_it_is_told():
    free = OURS.fit(SAMPLE)
    assert all(type(v) is np.float64 for v in free)
    for keywords, index, value in [({"f0": 1.2}, 0, 1.2), ({"fa": 1.2}, 0, 1.2), ({"fix_a": 1.2}, 0, 1.2),
                                   ({"f1": 0.3}, 1, 0.3), ({"fb": 0.3}, 1, 0.3), ({"fix_b": 0.3}, 1, 0.3),
                                   ({"floc": 0.0}, 2, 0.0), ({"fscale": 2.0}, 3, 2.0)]:
        held = OURS.fit(SAMPLE, **keywords)
        assert all(type(v) is np.float64 for v in held) and held[index] == value, keywords
        # With one parameter held, the others maximise the likelihood: no
        # better point nearby.
        nnlf = OURS.nnlf(held, SAMPLE)
        for i in set(range(4)) - {index}:
            for step in (-1e-3, 1e-3):
                moved = list(held)
                moved[i] += step * max(1.0, abs(moved[i]))
                assert OURS.nnlf(moved, SAMPLE) >= nnlf - 1e-6, (keywords, i, step)
    assert OURS.nnlf(free, SAMPLE) <= min(OURS.nnlf(OURS.fit(SAMPLE, fa=1.2), SAMPLE), OURS.nnlf(free, SAMPLE))


def test_fit_with_another_optimizer_and_by_moments():
    calls = []

    def optimizer(func, x0, args=(), disp=0):
        calls.append(len(x0))
        from scipy.optimize import minimize
        return minimize(func, x0, args=args, method="Nelder-Mead", options={"xatol": 1e-10, "fatol": 1e-12,
                                                                             "maxiter": 20000}).x

    a, b, loc, scale = OURS.fit(SAMPLE, optimizer=optimizer)
    assert calls == [4]
    assert OURS.nnlf((a, b, loc, scale), SAMPLE) <= OURS.nnlf(OURS.fit(SAMPLE), SAMPLE) + 1e-3

    # The method of moments: the fitted distribution's first four moments
    # are the sample's (closed forms against NumPy's sums).
    fitted = OURS.fit(SAMPLE, method="MM")
    assert all(type(v) is np.float64 for v in fitted)
    for order in (1, 2, 3, 4):
        sample_moment = np.mean(SAMPLE**order)
        assert abs(OURS.moment(order, *fitted) - sample_moment) <= 1e-4 * abs(sample_moment), order


def test_scipy_fit_and_goodness_of_fit_accept_it():
    bounds = {"a": (0.1, 10.0), "b": (-5.0, 5.0), "loc": (-5.0, 5.0), "scale": (0.1, 10.0)}
    result = stats.fit(OURS, SAMPLE, bounds, guess={"a": 1.0, "b": 0.0, "loc": 0.0, "scale": 1.0})
    assert result.success
    best = OURS.fit(SAMPLE)
    # scipy.stats.fit's optimum is no better than the native fit's.
    assert OURS.nnlf(best, SAMPLE) <= OURS.nnlf(tuple(result.params), SAMPLE) + 1e-9
    test = stats.goodness_of_fit(OURS, SAMPLE[:200], known_params={"a": 1.5, "b": 0.5, "loc": 0.2, "scale": 1.3},
                                 statistic="ks", n_mc_samples=99, rng=np.random.default_rng(3))
    assert 0.0 <= test.pvalue <= 1.0
    assert test.pvalue > 0.01  # the sample is drawn from these parameters
    wrong = stats.goodness_of_fit(OURS, SAMPLE[:200] * 3.0, known_params={"a": 1.5, "b": 0.5, "loc": 0.2,
                                                                          "scale": 1.3},
                                  statistic="ks", n_mc_samples=99, rng=np.random.default_rng(3))
    assert wrong.pvalue <= 0.01


def test_every_row_of_the_method_table_is_a_method():
    """The per-element methods come from the native table: each public row
    is a method of the family and of a frozen object, documented by its
    summary, and SciPy's private kernel of the same name is qel's."""
    import qel

    rows = qel.QEL._methods()
    assert {argument for _, argument, _ in rows} == {"x", "q", "statistic", "internal"}
    frozen = OURS(1.5, 0.5, loc=0.5, scale=2.0)
    for name, argument, summary in rows:
        first = () if argument in ("statistic", "internal") else (0.25,)
        value = qel.QEL._evaluate(name, first[0] if first else 0.0, 1.5, 0.5, 0.5, 2.0)
        if argument == "internal":
            assert not hasattr(type(frozen), name) or name not in type(frozen).__dict__, name
            continue
        assert getattr(OURS, name).__doc__.startswith(summary) and getattr(frozen, name).__doc__.startswith(summary)
        assert getattr(OURS, name)(*first, 1.5, 0.5, loc=0.5, scale=2.0) == value, name
        assert getattr(frozen, name)(*first) == value, name
        assert getattr(OURS, "_" + name)(*first, 1.5, 0.5) == qel.QEL._evaluate(name, first[0] if first else 0.0,
                                                                                 1.5, 0.5, 0.0, 1.0), name
