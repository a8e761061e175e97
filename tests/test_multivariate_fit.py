"""The MCECM fit of the multivariate NIG: recovery, optimality, its
summary, its errors and its refusals."""

import math
import pickle
import warnings

import numpy as np
import pytest
from scipy import optimize

import qel
from qel_multivariate import MultivariateNIG
from qel_multivariate import _fit


def truth(d, seed, symmetric=False):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(d, d)) * 0.4
    gamma = np.zeros(d) if symmetric else rng.normal(size=d) * 0.3
    return MultivariateNIG(rng.normal(size=d) * 0.2, a @ a.T + 0.5 * np.eye(d), gamma, 0.8, 0.8)


@pytest.mark.parametrize("symmetric", [False, True])
def test_fit_recovers_the_parameters_within_a_few_standard_errors(symmetric):
    law = truth(3, 1, symmetric)
    x = law.rvs(40_000, random_state=2)
    fitted = MultivariateNIG.fit(x, symmetric=symmetric)
    result = fitted.fit_result
    assert result.converged and result.iterations > 1
    errors = result.standard_errors
    for name in ("mu", "gamma", "sigma"):
        difference = np.abs(getattr(fitted, name) - getattr(law, name))
        bound = 5 * errors[name] + (1e-300 if name == "gamma" and symmetric else 0)
        assert np.all(difference <= bound), name
    assert abs(fitted.chi - law.chi) <= 5 * errors["chi"]
    assert fitted.chi == fitted.psi
    if symmetric:
        assert np.array_equal(fitted.gamma, np.zeros(3))
    # The fitted likelihood is never below the truth's.
    assert result.log_likelihood >= np.sum(law.logpdf(x))
    assert result.log_likelihood == pytest.approx(np.sum(fitted.logpdf(x)), rel=1e-15)


def test_the_summary_counts():
    law = truth(2, 3)
    x = law.rvs(5_000, random_state=1)
    result = MultivariateNIG.fit(x).fit_result
    k = 2 + 2 + 3 + 1
    assert result.n_parameters == k and result.nobs == 5_000
    assert result.aic == pytest.approx(2 * k - 2 * result.log_likelihood, rel=1e-15)
    assert result.bic == pytest.approx(k * np.log(5_000) - 2 * result.log_likelihood, rel=1e-15)
    text = result.summary()
    assert "converged" in text and f"{result.iterations}" in text
    assert MultivariateNIG.fit(x, symmetric=True).fit_result.n_parameters == k - 2


def test_a_general_optimiser_from_the_em_answer_finds_no_better_likelihood():
    law = truth(2, 4)
    x = law.rvs(8_000, random_state=3)
    fitted = MultivariateNIG.fit(x, tol=1e-13)
    theta = _fit.pack(fitted, False)

    def negative(t):
        p = _fit.unpack(t, 2, False)
        other = MultivariateNIG(p.mu, p.sigma, p.gamma, p.chi, p.psi)
        return -float(np.sum(other.logpdf(x)))

    assert fitted.fit_result.converged
    # BFGS on differences of the likelihood itself (nothing of the fit's
    # own gradient), and Nelder-Mead from a simplex a little way out.
    for method, options in (("BFGS", {"gtol": 1e-6}), ("Nelder-Mead", {"initial_simplex": theta + 0.02 * np.vstack(
            [np.zeros(theta.size), np.eye(theta.size)]), "maxfev": 20_000, "xatol": 1e-9, "fatol": 1e-9})):
        best = optimize.minimize(negative, theta, method=method, options=options)
        assert best.nfev > theta.size
        assert -best.fun <= fitted.fit_result.log_likelihood + 1e-8 * abs(fitted.fit_result.log_likelihood)


def test_the_gradient_by_fishers_identity_matches_differences_of_the_likelihood():
    law = truth(3, 5)
    x = law.rvs(3_000, random_state=4)
    for symmetric in (False, True):
        start = law if not symmetric else MultivariateNIG(law.mu, law.sigma, np.zeros(3), 0.8, 0.8)
        theta = _fit.pack(start, symmetric) + np.random.default_rng(6).normal(size=_fit.pack(start, symmetric).size) * 0.05
        value, gradient = _fit.gradient(theta, x, symmetric)

        def loglik(t):
            p = _fit.unpack(t, 3, symmetric)
            return float(np.sum(MultivariateNIG(p.mu, p.sigma, p.gamma, p.chi, p.psi).logpdf(x)))

        assert value == pytest.approx(loglik(theta), rel=1e-12)
        for j in range(theta.size):
            step = 1e-5
            up, down = theta.copy(), theta.copy()
            up[j] += step
            down[j] -= step
            numeric = (loglik(up) - loglik(down)) / (2 * step)
            assert gradient[j] == pytest.approx(numeric, rel=1e-5, abs=1e-4 * (1 + abs(numeric)))


def test_the_fit_is_invariant_to_a_shift_of_the_data():
    law = truth(2, 7)
    x = law.rvs(4_000, random_state=5)
    a = MultivariateNIG.fit(x)
    b = MultivariateNIG.fit(x + np.array([1e4, -3e3]))
    assert np.allclose(b.mu - np.array([1e4, -3e3]), a.mu, rtol=0, atol=1e-8)
    assert np.allclose(b.sigma, a.sigma, rtol=1e-7)


@pytest.mark.parametrize(
    "x, fragment",
    [
        (np.array([[0.0, 1.0], [np.nan, 2.0], [1.0, 1.0], [2.0, 0.0]]), "row 1 holds NaN"),
        (np.array([[0.0, 1.0], [1.0, np.inf], [1.0, 1.0], [2.0, 0.0]]), "row 1 holds NaN or an infinity"),
        (np.ones((2, 3)), "too few"),
        (np.ones((3, 2)), "too few"),
        (np.column_stack([np.arange(10.0), 2 * np.arange(10.0)]), "singular"),
        (np.column_stack([np.arange(10.0), np.ones(10)]), "singular"),
        (np.arange(10.0), "two-dimensional"),
    ],
)
def test_fit_refuses_data_it_cannot_fit(x, fragment):
    with pytest.raises(ValueError, match="fit") as info:
        MultivariateNIG.fit(x)
    assert fragment in str(info.value)


def test_a_fit_stopped_by_its_cap_says_so():
    x = truth(2, 8).rvs(2_000, random_state=1)
    with pytest.warns(RuntimeWarning, match="no convergence"):
        fitted = MultivariateNIG.fit(x, max_iter=1, tol=0.0)
    assert not fitted.fit_result.converged and fitted.fit_result.iterations == 1
    with pytest.raises(ValueError, match="max_iter"):
        MultivariateNIG.fit(x, max_iter=0)


def test_the_estep_sums_of_chunks_add_up_and_refuse_bad_rows():
    law = truth(3, 9)
    x = law.rvs(2_000, random_state=2)
    args = (law.mu, law.sigma, law.gamma, law.chi, law.psi)
    whole = qel.QEL._mv_estep(x, *args)
    parts = [qel.QEL._mv_estep(x[i:i + 700], *args) for i in range(0, 2_000, 700)]
    assert whole["n"] == sum(p["n"] for p in parts) == 2_000
    for key in ("sum_delta", "sum_eta", "sum_x", "sum_delta_x", "sum_delta_xx", "log_likelihood"):
        assert np.allclose(sum(p[key] for p in parts), whole[key], rtol=1e-13, atol=1e-12)
    assert whole["log_likelihood"] == pytest.approx(np.sum(law.logpdf(x)), rel=1e-14)
    # delta and eta are posterior moments of W: by Jensen mean(delta) mean(eta) >= 1.
    assert whole["sum_delta"] * whole["sum_eta"] >= 2_000**2
    assert qel.QEL._mv_estep(x, *args, second_moments=False)["sum_delta_xx"] is None
    bad = x.copy()
    bad[1500, 2] = np.nan
    with pytest.raises(ValueError, match="row 1500"):
        qel.QEL._mv_estep(bad, *args)


@pytest.mark.parametrize("n, cut", [(2_000, 768), (2_000, 256), (300, 256), (5_000, 4_864)])
def test_the_blocks_of_aligned_chunks_add_up_to_the_whole_arrays_sums(n, cut):
    law = truth(3, 9)
    x = law.rvs(n, random_state=4) + [50.0, -1.0, 2.0]
    args = (law.mu, law.sigma, law.gamma, law.chi, law.psi)
    for second_moments in (True, False):
        whole = qel.QEL._mv_estep(x, *args, second_moments)
        blocks = np.concatenate([qel.QEL._mv_estep(x[:cut], *args, second_moments, blocks=True),
                                 qel.QEL._mv_estep(x[cut:], *args, second_moments, blocks=True)])
        assert blocks.shape[0] == -(-cut // 256) + -(-(n - cut) // 256)
        total = qel.QEL._mv_estep_total(blocks, 3, second_moments)
        assert set(total) == set(whole)
        for key, value in whole.items():
            np.testing.assert_array_equal(total[key], value, err_msg=key)
    centre = np.array([50.0, -1.0, 2.0])
    whole = qel.QEL._mv_moments(x, centre)
    blocks = np.concatenate([qel.QEL._mv_moments(x[:cut], centre, blocks=True),
                             qel.QEL._mv_moments(x[cut:], centre, blocks=True)])
    total = qel.QEL._mv_moments_total(blocks, 3, True)
    for key in ("n", "sum", "scatter"):
        np.testing.assert_array_equal(total[key], whole[key], err_msg=key)
    # Against sums taken otherwise: exactly rounded ones of the same terms.
    centred = x - centre
    assert whole["n"] == n
    np.testing.assert_allclose(whole["sum"], [math.fsum(c) for c in centred.T], rtol=1e-13, atol=1e-12)
    fsum_scatter = [[math.fsum(centred[:, i] * centred[:, k]) for k in range(3)] for i in range(3)]
    np.testing.assert_allclose(whole["scatter"], fsum_scatter, rtol=1e-13)
    assert qel.QEL._mv_moments(x, centre, False)["scatter"] is None
    with pytest.raises(ValueError, match="partials must have shape"):
        qel.QEL._mv_moments_total(blocks[:, 1:], 3, True)


def test_a_fitted_law_pickles_with_its_summary():
    x = truth(2, 10).rvs(3_000, random_state=3)
    fitted = MultivariateNIG.fit(x)
    back = pickle.loads(pickle.dumps(fitted))
    assert back == fitted
    assert back.fit_result.log_likelihood == fitted.fit_result.log_likelihood
    assert np.array_equal(back.fit_result.standard_errors["mu"], fitted.fit_result.standard_errors["mu"])


@pytest.mark.slow
def test_fit_in_twenty_dimensions_reaches_the_truths_likelihood():
    law = truth(20, 11)
    x = law.rvs(100_000, random_state=4)
    fitted = MultivariateNIG.fit(x)
    assert fitted.fit_result.converged
    assert fitted.fit_result.log_likelihood >= np.sum(law.logpdf(x))
    errors = fitted.fit_result.standard_errors
    assert np.all(np.abs(fitted.mu - law.mu) <= 5 * errors["mu"])
    assert np.all(np.abs(fitted.gamma - law.gamma) <= 5 * errors["gamma"])
