"""MultivariateNIG as an object: validation, the d = 1 law against QEL,
projections, moments, simulation, conventions and Python citizenship."""

import copy
import math
import os
import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from scipy import stats

import qel
from qel_multivariate import MultivariateNIG


def law_2d():
    return MultivariateNIG([0.1, -0.2], [[1.0, 0.3], [0.3, 0.5]], [0.2, -0.1], 0.8, 1.7)


def law_4d(seed=1):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(4, 4))
    return MultivariateNIG(rng.normal(size=4) * 0.1, a @ a.T / 4 + 0.5 * np.eye(4), rng.normal(size=4) * 0.3,
                           0.9, 1.3)


@pytest.mark.parametrize(
    "args, fragment",
    [
        (([0.0, 0.0], [[1.0, 0.5], [0.5, -1.0]], [0.0, 0.0], 1.0, 1.0), "positive definite"),
        (([0.0, 0.0], [[1.0, 1.0], [1.0, 1.0]], [0.0, 0.0], 1.0, 1.0), "positive definite"),
        (([0.0, 0.0], [[1.0, 0.5], [0.2, 1.0]], [0.0, 0.0], 1.0, 1.0), "symmetric"),
        (([0.0, 0.0], [[1.0, np.nan], [np.nan, 1.0]], [0.0, 0.0], 1.0, 1.0), "finite"),
        (([0.0, 0.0], [[1.0, 0.0], [0.0, 1.0], [0.0, 0.0]], [0.0, 0.0], 1.0, 1.0), "shape (2, 2)"),
        (([0.0, np.inf], np.eye(2), [0.0, 0.0], 1.0, 1.0), "mu must hold finite"),
        (([0.0, 0.0], np.eye(2), [0.0], 1.0, 1.0), "gamma must have shape (2,)"),
        (([0.0, 0.0], np.eye(2), [0.0, np.nan], 1.0, 1.0), "gamma must hold finite"),
        (([0.0, 0.0], np.eye(2), [0.0, 0.0], 0.0, 1.0), "chi must be positive"),
        (([0.0, 0.0], np.eye(2), [0.0, 0.0], 1.0, -2.0), "psi must be positive"),
        (([0.0, 0.0], np.eye(2), [0.0, 0.0], 1.0, np.inf), "psi must be positive"),
        (([], np.eye(0), [], 1.0, 1.0), "non-empty"),
        (([0.0, 0.0], np.eye(2), [1e154, 1e154], 1.0, 1e308), "psi + gamma^T Sigma^-1 gamma must be a finite"),
    ],
)
def test_invalid_parameters_raise_clear_errors(args, fragment):
    with pytest.raises(ValueError, match="MultivariateNIG") as info:
        MultivariateNIG(*args)
    assert fragment in str(info.value)


NOT_REAL = "expected real numbers"


@pytest.mark.parametrize(
    "call",
    [
        lambda: MultivariateNIG([0.0, 0.0], [["1", "0"], ["0", "1"]], [0.0, 0.0], 1.0, 1.0),
        lambda: MultivariateNIG(["0", "0"], np.eye(2), [0.0, 0.0], 1.0, 1.0),
        lambda: MultivariateNIG([0.0, 0.0], np.eye(2), [None, 0.0], 1.0, 1.0),
        lambda: MultivariateNIG([0.0, 0.0], np.eye(2), [0.0, 0.0], "1", 1.0),
        lambda: MultivariateNIG([0.0, 0.0], np.eye(2), [0.0, 0.0], 1.0, None),
        lambda: law_2d().logpdf("a"),
        lambda: law_2d().pdf([["0.1", "0.2"]]),
        lambda: law_2d().portfolio(["1", "1"]),
    ],
    ids=["sigma", "mu", "gamma", "chi", "psi", "logpdf", "pdf", "portfolio"],
)
def test_what_is_not_made_of_real_numbers_is_refused(call):
    """As qel's added methods and the drop-in refuse them: NumPy alone would
    read a string of digits as a number."""
    with pytest.raises(TypeError, match=NOT_REAL):
        call()


@pytest.mark.parametrize("size", [2**70, 2**62, (2**40, 2**40), (2**31, 2**31, 2)])
def test_sizes_beyond_an_array_are_refused_in_our_words(size):
    with pytest.raises(ValueError, match="rvs: size is more than an array of float64 can hold"):
        law_2d().rvs(size)


def test_a_marginal_takes_an_integer_index():
    law = law_2d()
    assert law.marginal(np.int64(1)).cdf([0.3])[0] == law.marginal(1).cdf([0.3])[0]
    assert law.marginal(-1).cdf([0.3])[0] == law.marginal(1).cdf([0.3])[0]
    with pytest.raises(TypeError, match="marginal: the index must be an integer"):
        law.marginal(1.5)
    with pytest.raises(IndexError):
        law.marginal(2)


def test_nearly_symmetric_sigma_is_accepted_and_symmetrised():
    a = np.random.default_rng(3).normal(size=(5, 5))
    sigma = a @ a.T + np.eye(5)
    sigma[0, 1] *= 1 + 1e-15
    law = MultivariateNIG(np.zeros(5), sigma, np.zeros(5), 1.0, 1.0)
    assert np.array_equal(law.sigma, law.sigma.T)


def test_parameters_are_read_only_copies():
    mu = np.array([0.1, -0.2])
    law = MultivariateNIG(mu, np.eye(2), [0.0, 0.0], 1.0, 1.0)
    mu[0] = 5.0
    assert law.mu[0] == 0.1
    for name in ("mu", "sigma", "gamma"):
        with pytest.raises(ValueError):
            getattr(law, name)[0] = 1.0
        with pytest.raises(AttributeError):
            setattr(law, name, np.zeros(2))
    with pytest.raises(AttributeError):
        law.chi = 2.0


def mapped(mu, variance, gamma, chi, psi):
    """SciPy's (a, b, loc, scale) of the d = 1 law, from X = mu + beta V +
    sqrt(V) Z with V = variance W: delta^2 = variance chi and
    alpha^2 - beta^2 = psi / variance, beta = gamma / variance."""
    delta = math.sqrt(variance * chi)
    beta = gamma / variance
    alpha = math.sqrt(psi / variance + beta * beta)
    return alpha * delta, beta * delta, mu, delta


ONE_D_CASES = [(0.3, 1.7, -0.4, 0.8, 1.3), (-2.0, 0.01, 0.05, 3.0, 0.2), (0.0, 4.0, 0.0, 0.1, 10.0),
               (1e3, 2.5e5, 300.0, 2.0, 2.0)]


@pytest.mark.parametrize("mu, variance, gamma, chi, psi", ONE_D_CASES)
def test_one_dimension_is_qel_for_the_mapped_parameters(mu, variance, gamma, chi, psi):
    law = MultivariateNIG([mu], [[variance]], [gamma], chi, psi)
    a, b, loc, scale = mapped(mu, variance, gamma, chi, psi)
    assert law.to_scipy() == pytest.approx((a, b, loc, scale), rel=4e-16, abs=0)
    ref = qel.QEL._quiet(a, b, loc, scale)
    x = loc + scale * np.concatenate([np.linspace(-60, 60, 241), [0.0, 1e-3, 700.0, -3000.0]])
    expected = ref.logpdf(x)
    got = law.logpdf(x)
    # Both are sums of terms about as large as the log itself (or as a s):
    # a few units of the largest one's last place.
    size = 1.0 + np.abs(expected) + np.sqrt(a * a + (x - loc) ** 2 / scale**2 * a * a)
    assert np.all(np.abs(got - expected) <= 8 * np.finfo(float).eps * size)
    assert np.allclose(law.pdf(x), ref.pdf(x), rtol=1e-13, atol=0)
    assert law.mean() == pytest.approx([ref.mean()], rel=1e-14)
    assert law.cov()[0, 0] == pytest.approx(ref.var(), rel=1e-14)
    own = law.to_scipy()
    for projected in (law.marginal(0), law.portfolio([1.0])):
        assert (projected.a, projected.b, projected.loc, projected.scale) == own


def test_one_point_gives_a_float_and_rows_give_an_array():
    law = law_2d()
    assert isinstance(law.logpdf([0.0, 0.0]), float)
    assert law.logpdf(np.zeros((3, 2))).shape == (3,)
    one = MultivariateNIG([0.0], [[1.0]], [0.0], 1.0, 1.0)
    assert isinstance(one.logpdf(0.5), float)
    assert one.logpdf([0.5, 1.0, 2.0]).shape == (3,)
    with pytest.raises(ValueError, match=r"shape \(n, 2\)"):
        law.logpdf(np.zeros((3, 3)))


def test_projections_equal_the_law_of_the_combination_by_monte_carlo():
    law = law_4d()
    w = np.array([0.4, -0.1, 0.3, 0.4])
    book = law.portfolio(w)
    a, b, loc, scale = law.portfolio_parameters(w)
    assert (book.a, book.b, book.loc, book.scale) == (a, b, loc, scale)
    # Moments of the projection are those of w^T X in closed form.
    assert book.mean() == pytest.approx(w @ law.mean(), rel=1e-13)
    assert book.var() == pytest.approx(w @ law.cov() @ w, rel=1e-13)
    draws = law.rvs(400_000, random_state=11) @ w
    assert stats.kstest(draws, lambda x: book.cdf(np.asarray(x, dtype=float))).pvalue > 1e-3
    for i in range(4):
        marginal = law.marginal(i)
        assert stats.kstest(law.rvs(100_000, random_state=i)[:, i],
                            lambda x: marginal.cdf(np.asarray(x, dtype=float))).pvalue > 1e-3
    with pytest.raises(IndexError):
        law.marginal(4)
    with pytest.raises(ValueError, match="weights"):
        law.portfolio([1.0, 2.0])


@pytest.mark.slow
def test_portfolio_cdf_against_ten_million_exact_draws():
    law = law_4d(5)
    w = np.array([0.25, 0.25, 0.25, 0.25])
    book = law.portfolio(w)
    draws = np.sort(law.rvs(10_000_000, random_state=2) @ w)
    grid = book.ppf(np.linspace(0.0005, 0.9995, 400))
    empirical = np.searchsorted(draws, grid, side="right") / draws.size
    model = book.cdf(grid)
    # Within 5 binomial standard errors at every point of the grid.
    bound = 5 * np.sqrt(model * (1 - model) / draws.size)
    assert np.all(np.abs(empirical - model) <= bound)


def test_moments_and_the_conditional_law():
    law = law_4d(2)
    m = math.sqrt(law.chi / law.psi)
    assert np.allclose(law.mean(), law.mu + m * law.gamma, rtol=0, atol=1e-15)
    x = law.rvs(1_000_000, random_state=4)
    se = np.sqrt(np.diag(law.cov()) / x.shape[0])
    assert np.all(np.abs(x.mean(axis=0) - law.mean()) < 5 * se)
    assert np.allclose(np.cov(x.T), law.cov(), rtol=0.02, atol=0.01)
    mean, cov = law.conditional(2.5)
    assert np.array_equal(mean, law.mu + 2.5 * law.gamma)
    assert np.array_equal(cov, 2.5 * law.sigma)


def test_draws_are_reproducible_and_shaped():
    law = law_2d()
    a = law.rvs(1000, random_state=123)
    assert a.shape == (1000, 2)
    assert np.array_equal(a, law.rvs(1000, random_state=123))
    assert np.array_equal(a[:300], law.rvs(300, random_state=123))
    assert law.rvs((3, 4), random_state=1).shape == (3, 4, 2)
    assert law.rvs(random_state=1).shape == (2,)
    assert law.rvs(0, random_state=1).shape == (0, 2)
    g = np.random.default_rng(5)
    assert not np.array_equal(law.rvs(10, random_state=g), law.rvs(10, random_state=g))
    with pytest.raises(ValueError):
        law.rvs(-1)
    with pytest.raises(TypeError):
        law.rvs(2.5)


def test_mixing_draws_follow_the_inverse_gaussian_law():
    # With Sigma tiny and gamma = 1 in d = 1, X - mu is W itself (up to a
    # normal of standard deviation 1e-9 sqrt(W)).
    law = MultivariateNIG([0.0], [[1e-18]], [1.0], 0.6, 2.2)
    w = law.rvs(200_000, random_state=9)[:, 0]
    mean = math.sqrt(0.6 / 2.2)
    assert stats.kstest(w, stats.invgauss(mu=mean / 0.6, scale=0.6).cdf).pvalue > 1e-3


@pytest.mark.parametrize("chi, psi, gamma", [
    (1e-200, 1e-200, 0.0),   # chi psi underflows to zero
    (1e-290, 1e-290, 0.0),   # the shape sqrt(chi psi) so small that y / (4 shape) overflows
    (1e-300, 1e-310, 0.0),   # a subnormal psi
    (1e200, 1e-200, 0.0),    # chi / psi overflows
    (1e-200, 1e200, 0.0),
    (1e-200, 1e-200, 0.3),
    (1e-290, 1e-290, -0.3),
    (1e-10, 1e-10, 0.3),
])
def test_draws_at_extreme_mixing_parameters_follow_the_one_dimensional_law(chi, psi, gamma):
    # In d = 1 the law is QEL's for the mapped parameters, whose cdf shares
    # no code with the sampler.
    law = MultivariateNIG([0.0], [[2.0]], [gamma], chi, psi)
    x = law.rvs(20_000, random_state=1)[:, 0]
    assert np.all(np.isfinite(x))
    assert stats.kstest(x, law.marginal(0).cdf).pvalue > 1e-3


def test_conventions_give_the_same_law():
    law = law_4d(3)
    x = law.rvs(20, random_state=1)
    for convention in ("unit_mean", "unit_determinant"):
        other = law.with_convention(convention)
        assert np.allclose(other.logpdf(x), law.logpdf(x), rtol=1e-13, atol=1e-13)
        assert np.allclose(other.mean(), law.mean(), rtol=1e-13, atol=1e-15)
    assert law.with_convention("unit_mean").chi == pytest.approx(law.with_convention("unit_mean").psi, rel=1e-15)
    assert np.linalg.det(law.with_convention("unit_determinant").sigma) == pytest.approx(1.0, rel=1e-12)
    with pytest.raises(ValueError, match="convention"):
        law.with_convention("other")


def test_pickle_copy_and_repr():
    law = law_2d()
    back = pickle.loads(pickle.dumps(law))
    assert back == law and hash(back) == hash(law)
    assert np.array_equal(back.logpdf(np.zeros((2, 2))), law.logpdf(np.zeros((2, 2))))
    assert copy.copy(law) == law and copy.deepcopy(law) == law
    assert repr(law) == "MultivariateNIG(d=2, chi=0.8, psi=1.7)"


def test_the_law_needs_only_numpy_but_for_es_contributions():
    # With SciPy unimportable, a fit, the density, draws and a portfolio's
    # risk work, and es_contributions says what it needs.
    script = textwrap.dedent("""
        import sys
        sys.modules["scipy"] = None
        import numpy as np
        from qel_multivariate import MultivariateNIG
        law = MultivariateNIG([0.0, 0.1], [[1.0, 0.3], [0.3, 2.0]], [0.2, -0.1], 1.2, 1.2)
        x = law.rvs(5000, random_state=1)
        fitted = MultivariateNIG.fit(x)
        book = fitted.portfolio([0.5, 0.5])
        assert np.isfinite(law.logpdf(x)).all() and np.isfinite(book.expected_shortfall(0.01))
        try:
            fitted.es_contributions([0.5, 0.5], 0.01)
        except ImportError as error:
            print("REFUSED", error)
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                         env={**os.environ, "QEL_QUIET": "1"})
    assert "REFUSED es_contributions needs SciPy" in out.stdout, out.stdout + out.stderr


def test_es_contributions_sum_to_the_portfolio_shortfall_and_match_monte_carlo():
    law = law_4d(4)
    w = np.array([0.5, 0.2, -0.1, 0.4])
    p = 0.02
    contributions = law.es_contributions(w, p)
    book = law.portfolio(w)
    assert w @ contributions == pytest.approx(book.expected_shortfall(p), rel=1e-12)
    x = law.rvs(4_000_000, random_state=8)
    y = x @ w
    tail = x[y <= book.ppf(np.array([p]))[0]]
    se = tail.std(axis=0) / math.sqrt(tail.shape[0])
    assert np.all(np.abs(tail.mean(axis=0) - contributions) < 5 * se)
    with pytest.raises(ValueError):
        law.es_contributions(w, 1.5)
