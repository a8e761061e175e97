"""qel_arch: NIG innovations for arch's volatility models, against SciPy's
norminvgauss on the mapped parameters, moments from the mixture in mpmath,
recovery of simulated GARCH parameters, and the S&P 500 returns that ship
with arch."""

import copy
import math
import os
import pickle
import subprocess
import sys

import mpmath
import numpy as np
import pytest
from scipy import stats

arch = pytest.importorskip("arch")
import arch.data.sp500  # noqa: E402
from arch.univariate import GARCH, ConstantMean, Normal, StudentsT  # noqa: E402

import qel  # noqa: E402
import qel_arch  # noqa: E402

from conftest import run_python  # noqa: E402

SHAPES = [(2.0, -0.15), (0.7, 0.4), (15.0, 0.0), (0.3, -0.9)]


def peer(a, rho):
    """SciPy's distribution of the innovation with shape (a, rho)."""
    a, b, loc, scale = qel_arch.scipy_parameters(a, rho)
    return stats.norminvgauss(a, b, loc=loc, scale=scale)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_innovations_are_standardised(shape):
    mean, var = peer(*shape).stats("mv")
    assert abs(mean) < 1e-13 and var == pytest.approx(1.0, rel=1e-13)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_loglikelihood_against_scipy(shape):
    rng = np.random.default_rng(3)
    sigma2 = rng.uniform(0.2, 5.0, 2000)
    resids = np.sqrt(sigma2) * peer(*shape).rvs(size=2000, random_state=rng)
    expected = peer(*shape).logpdf(resids / np.sqrt(sigma2)) - 0.5 * np.log(sigma2)
    dist = qel_arch.NormalInverseGaussian()
    terms = dist.loglikelihood(np.array(shape), resids, sigma2, individual=True)
    np.testing.assert_allclose(terms, expected, rtol=1e-12, atol=1e-13)
    total = dist.loglikelihood(np.array(shape), resids, sigma2)
    assert isinstance(total, float) and total == pytest.approx(float(np.sum(expected)), rel=1e-13)
    # Variances broadcast against the residuals, as NumPy broadcasts them.
    one_variance = dist.loglikelihood(np.array(shape), resids, np.float64(2.0))
    expected_one = peer(*shape).logpdf(resids / np.sqrt(2.0)) - 0.5 * np.log(2.0)
    assert one_variance == pytest.approx(float(np.sum(expected_one)), rel=1e-13)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_cdf_and_ppf_against_scipy(shape):
    dist = qel_arch.NormalInverseGaussian()
    z = np.linspace(-6.0, 6.0, 49).reshape(7, 7)
    # SciPy's own cdf and sf are good to some 1e-12 absolute in the bulk
    # (4e-12 at (15, 0), where qel's agrees with mpmath to 1e-16) and lose
    # more in heavy tails (1.6% at a probability of 1e-8 for (0.3, -0.9)),
    # its ppf to some 1e-9: the quantiles are checked through its cdf and
    # sf, down to 1e-3.  qel's own tails are checked against mpmath elsewhere.
    np.testing.assert_allclose(dist.cdf(z, shape), peer(*shape).cdf(z), rtol=1e-10, atol=1e-11)
    p = np.array([0.001, 0.01, 0.3, 0.5])
    np.testing.assert_allclose(peer(*shape).cdf(dist.ppf(p, shape)), p, rtol=1e-9, atol=1e-11)
    np.testing.assert_allclose(peer(*shape).sf(dist.ppf(1 - p[:-1], shape)), p[:-1], rtol=1e-9, atol=1e-11)
    assert isinstance(dist.ppf(0.01, shape), float)
    edges = dist.ppf(np.array([0.0, 1.0]), shape)
    assert edges[0] == -np.inf and edges[1] == np.inf
    # As arch's own: a level outside [0, 1] (5 for 5%), NaN or inf, and a
    # NaN residual, are errors, not NaN.
    for bad in (-0.5, 1.5, 5.0, np.nan, np.inf):
        with pytest.raises(ValueError, match="^pits must be"):
            dist.ppf(np.array([0.5, bad]), shape)
    with pytest.raises(ValueError, match="^resids must be"):
        dist.cdf(np.array([np.nan]), shape)


def mixture_moment(a, rho, n):
    """E[Z^n] of the standardised innovation in mpmath, from the mixture
    Y = b V + sqrt(V) N with V inverse Gaussian (mean 1/gamma, shape 1),
    whose integer moments are finite sums, and Z = (Y - E Y) / sd(Y)."""
    with mpmath.workdps(50):
        a, rho = mpmath.mpf(a), mpmath.mpf(rho)
        b, gamma = rho * a, a * mpmath.sqrt(1 - rho * rho)
        mu = 1 / gamma

        def v_moment(m):  # E[V^m] for an inverse Gaussian of shape 1
            if m == 0:
                return mpmath.mpf(1)
            return mu**m * mpmath.fsum(
                mpmath.factorial(m - 1 + k) / (mpmath.factorial(k) * mpmath.factorial(m - 1 - k)) * (mu / 2) ** k
                for k in range(m)
            )

        def y_moment(m):  # E[(b V + sqrt(V) N)^m]
            return mpmath.fsum(
                mpmath.binomial(m, j) * b ** (m - j) * mpmath.fac2(j - 1) * v_moment(m - j // 2)
                for j in range(0, m + 1, 2)
            )

        mean, sd = b / gamma, a / gamma**1.5
        return mpmath.fsum(mpmath.binomial(n, k) * (-mean) ** (n - k) * y_moment(k) for k in range(n + 1)) / sd**n


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_moments_against_the_mixture(shape):
    dist = qel_arch.NormalInverseGaussian()
    for n in range(0, 9):
        expected = float(mixture_moment(*shape, n))
        assert dist.moment(n, shape) == pytest.approx(expected, rel=1e-12, abs=1e-14), n
    skewness, kurtosis = peer(*shape).stats("sk")
    assert dist.moment(3, shape) == pytest.approx(skewness, rel=1e-12, abs=1e-14)
    assert dist.moment(4, shape) == pytest.approx(kurtosis + 3, rel=1e-12)
    assert math.isnan(dist.moment(-1, shape))


@pytest.mark.parametrize("shape", SHAPES[:3], ids=str)
def test_partial_moments(shape):
    dist = qel_arch.NormalInverseGaussian()
    model = peer(*shape)
    for z in (-2.5, -0.3, 1.0):
        assert dist.partial_moment(0, z, shape) == pytest.approx(model.cdf(z), rel=1e-10)
        for n in (1, 2, 3, 4):
            expected = model.expect(lambda x: x**n, lb=-np.inf, ub=z)
            assert dist.partial_moment(n, z, shape) == pytest.approx(expected, rel=1e-7, abs=1e-10)
    assert dist.partial_moment(1, np.inf, shape) == pytest.approx(0.0, abs=1e-14)
    assert dist.partial_moment(2, np.inf, shape) == pytest.approx(1.0, rel=1e-13)
    # Every order, to the mixture's moments at +inf; NaN for a negative one.
    for n in range(3, 9):
        assert dist.partial_moment(n, np.inf, shape) == pytest.approx(float(mixture_moment(*shape, n)), rel=1e-12,
                                                                      abs=1e-14), n
    assert math.isnan(dist.partial_moment(-1, 0.0, shape))
    # An array of z gives an array of its shape, element by element.
    zs = np.array([[-2.5, -0.3], [1.0, np.inf]])
    for n in (0, 1, 2, 3):
        got = dist.partial_moment(n, zs, shape)
        assert type(got) is np.ndarray and got.shape == zs.shape
        assert got.tolist() == [[dist.partial_moment(n, float(z), shape) for z in row] for row in zs]
    assert np.all(np.isnan(dist.partial_moment(-1, zs, shape)))
    # A list is not a real number, as in arch's own; NaN is refused in either.
    with pytest.raises(TypeError, match="^z must be"):
        dist.partial_moment(2, [0.5], shape)
    with pytest.raises(ValueError, match="^z must be"):
        dist.partial_moment(2, np.array([0.5, np.nan]), shape)


@pytest.mark.parametrize("shape", SHAPES[:3], ids=str)
def test_expected_shortfall_of_the_innovations(shape):
    dist = qel_arch.NormalInverseGaussian()
    model = peer(*shape)
    for q in (0.01, 0.05):
        expected = model.expect(lambda x: x, lb=-np.inf, ub=model.ppf(q), conditional=True)
        got = dist.expected_shortfall(q, shape)
        assert isinstance(got, float) and got == pytest.approx(expected, rel=1e-7)
    levels = np.array([[0.001, 0.01], [0.1, 1.0]])
    got = dist.expected_shortfall(levels, shape)
    assert got.shape == (2, 2) and got[1, 1] == pytest.approx(0.0, abs=1e-15)


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_simulation_draws_the_innovations(shape):
    dist = qel_arch.NormalInverseGaussian(seed=np.random.default_rng(11))
    draws = dist.simulate(list(shape))((400, 250))
    assert draws.shape == (400, 250)
    x = draws.ravel()
    # Against the distribution's own cdf (SciPy's takes minutes for this
    # many points); the mapping itself is checked against SciPy above.
    assert stats.kstest(x, lambda v: dist.cdf(v, shape)).pvalue > 1e-3
    kurtosis = dist.moment(4, shape) - 3
    assert abs(x.mean()) < 5 / math.sqrt(x.size)
    assert abs(x.var() - 1) < 5 * math.sqrt((kurtosis + 2) / x.size)
    again = qel_arch.NormalInverseGaussian(seed=np.random.default_rng(11)).simulate(shape)((400, 250))
    np.testing.assert_array_equal(draws, again)
    assert dist.simulate(shape)(7).shape == (7,)


def test_bounds_constraints_and_starting_values():
    dist = qel_arch.NormalInverseGaussian()
    assert dist.num_params == 2 and dist.parameter_names() == ["a", "rho"]
    (a_low, a_high), (rho_low, rho_high) = dist.bounds(np.zeros(10))
    assert 0 < a_low < a_high and -1 < rho_low < 0 < rho_high < 1
    # The constraints are the same box.
    loadings, values = dist.constraints()
    corners = np.array([[a_low, rho_low], [a_low, rho_high], [a_high, rho_low], [a_high, rho_high]])
    assert np.all(corners @ loadings.T - values >= 0)
    outside = np.array([[0.99 * a_low, 0.0], [1.01 * a_high, 0.0], [1.0, rho_low - 1e-3], [1.0, rho_high + 1e-3]])
    assert np.all(np.any(outside @ loadings.T - values < 0, axis=1))
    # (1.2, 0.3) lies between the rungs of the start's ladder.
    for a, rho in [(1.8, -0.2), (0.5, 0.5), (1.2, 0.3)]:
        x = peer(a, rho).rvs(size=20_000, random_state=np.random.default_rng(4))
        start = dist.starting_values(x)
        assert np.all(start @ loadings.T - values >= 0)
        assert start[0] == pytest.approx(a, rel=0.25) and start[1] == pytest.approx(rho, abs=0.1)
        # Where qel's fit starts, in the bounds.
        fit_a, fit_b, _, _ = qel.QEL._fit_start(x)
        assert start[0] == min(max(fit_a, a_low), a_high) and start[1] == pytest.approx(fit_b / fit_a, rel=1e-15)
    with pytest.raises(ValueError):
        dist.cdf(np.zeros(3), [2000.0, 0.0])
    with pytest.raises(ValueError, match="parameters must have 2 elements"):
        dist.ppf(0.5)


TRUE_GARCH = {"mu": 0.05, "omega": 0.02, "alpha[1]": 0.08, "beta[1]": 0.9, "a": 1.8, "rho": -0.25}


def test_simulated_garch_nig_parameters_are_recovered():
    """A GARCH(1,1) with NIG innovations and known parameters, simulated
    through the distribution's own sampler (fixed seed), fitted again: each
    estimate within three of its standard errors of the truth, and jointly
    (Wald) within the 99.9% point of the chi-squared law."""
    truth = np.array(list(TRUE_GARCH.values()))
    simulator = ConstantMean(None, volatility=GARCH(1, 0, 1),
                             distribution=qel_arch.NormalInverseGaussian(seed=np.random.default_rng(20)))
    y = simulator.simulate(truth, 8000, burn=500)["data"]
    model = ConstantMean(y, volatility=GARCH(1, 0, 1), distribution=qel_arch.NormalInverseGaussian())
    result = model.fit(disp="off")
    assert list(result.params.index) == list(TRUE_GARCH)
    assert result.convergence_flag == 0
    z = (result.params.values - truth) / result.std_err.values
    assert np.all(np.abs(z) < 3), dict(zip(TRUE_GARCH, z))
    difference = result.params.values - truth
    wald = difference @ np.linalg.solve(result.param_cov.values, difference)
    assert wald < stats.chi2.ppf(0.999, len(truth))


@pytest.fixture(scope="module")
def sp500_fits():
    data = arch.data.sp500.load()
    returns = 100 * data["Adj Close"].pct_change().dropna()
    fits = {}
    for name, distribution in (("normal", Normal()), ("t", StudentsT()),
                               ("nig", qel_arch.NormalInverseGaussian())):
        fits[name] = ConstantMean(returns, volatility=GARCH(1, 0, 1), distribution=distribution).fit(disp="off")
    return fits


def test_sp500_nig_beats_normal_and_students_t(sp500_fits):
    nig = sp500_fits["nig"]
    assert nig.convergence_flag == 0
    assert nig.loglikelihood > sp500_fits["t"].loglikelihood > sp500_fits["normal"].loglikelihood
    # With one parameter more than the t, it still wins on AIC and BIC.
    assert nig.aic < sp500_fits["t"].aic and nig.bic < sp500_fits["t"].bic
    # Recomputed from the fit's residuals and volatility through SciPy.
    a, rho = nig.params["a"], nig.params["rho"]
    z = (nig.resid / nig.conditional_volatility).to_numpy()
    recomputed = np.sum(peer(a, rho).logpdf(z) - np.log(nig.conditional_volatility.to_numpy()))
    assert nig.loglikelihood == pytest.approx(recomputed, rel=1e-10)
    # Equity returns: heavier lower tail.
    assert rho < 0 and 0.5 < a < 10


def test_simulation_forecast_runs_and_matches_the_analytic_one(sp500_fits):
    nig = sp500_fits["nig"]
    simulated = nig.forecast(horizon=5, method="simulation", simulations=4000, reindex=False)
    analytic = nig.forecast(horizon=5, reindex=False)
    paths = simulated.simulations.variances[-1]
    assert paths.shape == (4000, 5)
    mean = paths.mean(axis=0)
    error = paths.std(axis=0, ddof=1) / math.sqrt(paths.shape[0])
    expected = analytic.variance.to_numpy()[-1]
    assert mean[0] == pytest.approx(expected[0], rel=1e-12)
    assert np.all(np.abs(mean[1:] - expected[1:]) < 4 * error[1:])


def test_a_fitted_model_copies_and_pickles_without_a_word(capfd):
    """After a simulation forecast the distribution holds a qel object;
    pickling or deep-copying the result printed its report line each time."""
    y = ConstantMean(None, volatility=GARCH(1, 0, 1),
                     distribution=qel_arch.NormalInverseGaussian(seed=np.random.default_rng(5))).simulate(
        list(TRUE_GARCH.values()), 600, burn=100)["data"]
    result = ConstantMean(y, volatility=GARCH(1, 0, 1), distribution=qel_arch.NormalInverseGaussian(seed=3)).fit(
        disp="off")
    result.forecast(horizon=2, method="simulation", simulations=50, reindex=False)
    assert isinstance(result.model.distribution._simulated, qel.QEL)
    capfd.readouterr()
    again = pickle.loads(pickle.dumps(result))
    copy.deepcopy(result)
    assert capfd.readouterr().out == ""
    assert again.params.equals(result.params)


def test_arch_model_takes_nig_by_name_or_object():
    y = np.random.default_rng(1).standard_normal(300)
    assert isinstance(qel_arch.arch_model(y).distribution, qel_arch.NormalInverseGaussian)
    assert isinstance(qel_arch.arch_model(y, dist="NIG").distribution, qel_arch.NormalInverseGaussian)
    mine = qel_arch.NormalInverseGaussian(seed=3)
    assert qel_arch.arch_model(y, dist=mine).distribution is mine
    assert isinstance(qel_arch.arch_model(y, dist="t").distribution, StudentsT)
    assert isinstance(qel_arch.arch_model(y, vol="ARCH", p=2).volatility, arch.univariate.ARCH)


def test_importable_only_with_arch_and_leaves_qel_alone():
    assert [name for name in dir(qel) if not name.startswith("__")] == ["QEL"]
    child = run_python(
        """
        import sys
        sys.modules["arch"] = None
        try:
            import qel_arch
        except ImportError as error:
            print(error)
        """
    )
    assert "qel_arch needs the arch package" in child.stdout


def test_example_prints_next_day_risk():
    """examples/garch_var_es.py: one row per innovation law, the NIG's
    likelihood the highest, and each shortfall beyond its value-at-risk."""
    script = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples", "garch_var_es.py")
    child = subprocess.run([sys.executable, script], capture_output=True, text=True, timeout=600, check=True)
    rows = {}
    for line in child.stdout.splitlines():
        for name in ("normal-inverse Gaussian", "Student's t", "normal"):
            if line.startswith(name):
                words = line[len(name):].split()
                rows[name] = (float(words[0]), float(words[1].rstrip("%")), float(words[2].rstrip("%")))
                break
    assert set(rows) == {"normal", "Student's t", "normal-inverse Gaussian"}
    assert rows["normal-inverse Gaussian"][0] == max(row[0] for row in rows.values())
    for log_likelihood, var, es in rows.values():
        assert es < var < 0
