"""The multivariate NIG over Dask chunks: the E-step's sums by chunk, logpdf
and pdf by chunk, draws by chunk and the fit (on the synchronous and the
threaded schedulers and on a two-worker LocalCluster) equal the in-memory
doubles bit for bit, at chunkings that do and do not fall on the native
blocks of rows."""

import os
import subprocess
import sys

import numpy as np
import pytest

import qel

from conftest import run_python
from test_examples import run_example_without

da = pytest.importorskip("dask.array")
dask = pytest.importorskip("dask")

import qel_multivariate  # noqa: E402
from qel_multivariate._fit import Parameters  # noqa: E402
from qel_multivariate import _dask  # noqa: E402

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "examples")


def law_arrays(d, seed=4):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(d, d))
    sigma = a @ a.T / d + np.eye(d)
    sigma = np.triu(sigma) + np.triu(sigma, 1).T
    return rng.normal(0, 0.2, d), sigma, rng.normal(0, 0.3, d), 1.3, 0.9


def sample(n, d, seed=8):
    mu, sigma, gamma, chi, psi = law_arrays(d)
    rng = np.random.default_rng(seed)
    w = rng.wald(np.sqrt(chi / psi), chi, n)
    z = rng.standard_normal((n, d)) @ np.linalg.cholesky(sigma).T
    return mu + w[:, None] * gamma + np.sqrt(w)[:, None] * z


@pytest.mark.parametrize("chunks", [1000, 777, 256, 10_000, (5000, 1, 3000, 1999)], ids=str)
@pytest.mark.parametrize("second_moments", [True, False])
def test_chunk_sums_are_the_in_memory_sums(chunks, second_moments):
    x = sample(10_000, 4)
    params = law_arrays(4)
    with dask.config.set(scheduler="threads"):
        got = _dask.estep_sums(da.from_array(x, chunks=(chunks, 4)), Parameters(*params), second_moments)
    want = qel.QEL._mv_estep(x, *params, second_moments)
    assert set(got) == set(want)
    assert got["n"] == want["n"] == 10_000
    for key in want:
        if want[key] is None:
            assert got[key] is None
        else:
            np.testing.assert_array_equal(got[key], want[key], err_msg=key)


def law(d=4):
    from qel_multivariate import MultivariateNIG

    return MultivariateNIG(*law_arrays(d))


@pytest.mark.parametrize("chunks", [1000, 333, (2500, 1, 2499)], ids=str)
def test_density_by_chunk_is_the_in_memory_density(chunks):
    model = law()
    x = sample(5000, 4)
    x[7] = np.nan
    x[11] = [1e200, 0, 0, 0]
    with dask.config.set(scheduler="threads"):
        log_f, f = dask.compute(qel_multivariate.logpdf_dask(model, da.from_array(x, chunks=(chunks, 4))),
                                qel_multivariate.pdf_dask(model, da.from_array(x, chunks=(chunks, 2))))
    np.testing.assert_array_equal(log_f, model.logpdf(x))
    np.testing.assert_array_equal(f, model.pdf(x))


@pytest.mark.parametrize("chunks", [40_000, 7_000, 256, 1_000, (100, 39_000, 900)], ids=str)
def test_draws_by_chunk_are_the_in_memory_draws(chunks):
    model = law()
    want = model.rvs(40_000, random_state=5)
    with dask.config.set(scheduler="threads"):
        by_int = qel_multivariate.rvs_dask(model, 40_000, chunks, random_state=5)
        by_sequence = qel_multivariate.rvs_dask(model, 40_000, chunks, random_state=np.random.SeedSequence(5))
        first, again = dask.compute(by_int, by_sequence)
    assert first.shape == (40_000, 4)
    np.testing.assert_array_equal(first, want)
    np.testing.assert_array_equal(again, model.rvs(40_000, random_state=np.random.SeedSequence(5)))
    # Every chunk starts on one of the sampler's blocks of rows.
    assert all(start % qel.QEL._mv_block_rows == 0 for start in np.cumsum((0,) + by_int.chunks[0][:-1]))


def test_draws_by_chunk_differ_by_seed_and_follow_the_law():
    model = law()
    with dask.config.set(scheduler="synchronous"):
        first = qel_multivariate.rvs_dask(model, 40_000, 7_000, random_state=5).compute()
        other_seed = qel_multivariate.rvs_dask(model, 40_000, 7_000, random_state=6).compute()
        fresh = qel_multivariate.rvs_dask(model, 1_000, 300).compute()
    assert not np.any(first == other_seed)
    assert fresh.shape == (1_000, 4) and np.all(np.isfinite(fresh))
    # A short draw is the start of a longer one: the blocks' streams do
    # not depend on the size.
    np.testing.assert_array_equal(model.rvs(1_000, random_state=5), first[:1_000])
    # The law's mean and covariance, within a few standard errors.
    mean_error = np.sqrt(np.diag(model.cov()) / first.shape[0])
    assert np.all(np.abs(first.mean(axis=0) - model.mean()) < 5 * mean_error)
    with pytest.raises(TypeError, match="random_state"):
        qel_multivariate.rvs_dask(model, 10, 5, random_state=np.random.default_rng(1))


def fitted_parameters(model):
    return [np.asarray(getattr(model, name)) for name in ("mu", "sigma", "gamma", "chi", "psi")]


def assert_same_fit(got, want):
    for a, b in zip(fitted_parameters(got), fitted_parameters(want)):
        np.testing.assert_array_equal(a, b)
    for name in ("log_likelihood", "aic", "bic", "iterations", "converged", "nobs"):
        assert getattr(got.fit_result, name) == getattr(want.fit_result, name), name


@pytest.mark.parametrize("symmetric", [False, True])
def test_fit_by_chunk_is_the_in_memory_fit_bit_for_bit(symmetric):
    from qel_multivariate import MultivariateNIG

    x = sample(20_000, 3, seed=21) + [100.0, -3.0, 0.5]
    local = MultivariateNIG.fit(x, symmetric=symmetric)
    assert local.fit_result.converged
    for scheduler in ("synchronous", "threads"):
        for chunks in [(3_001, 3), (20_000, 3), (512, 3), (4_096, 1), ((1, 19_998, 1), 3)]:
            with dask.config.set(scheduler=scheduler):
                by_chunk = qel_multivariate.fit_dask(da.from_array(x, chunks=chunks), symmetric=symmetric)
            assert_same_fit(by_chunk, local)


@pytest.mark.parametrize("bad, message", [
    ("nan", "row 4321 holds NaN or an infinity"),
    ("few", "too few"),
], ids=["non-finite row", "too few rows"])
def test_fit_by_chunk_refuses_what_the_in_memory_fit_refuses(bad, message):
    from qel_multivariate import MultivariateNIG

    x = sample(5 if bad == "few" else 10_000, 4)
    if bad == "nan":
        x[4321, 2] = np.inf
    with pytest.raises(ValueError, match=message) as in_memory:
        MultivariateNIG.fit(x)
    with dask.config.set(scheduler="threads"), pytest.raises(ValueError) as by_chunk:
        qel_multivariate.fit_dask(da.from_array(x, chunks=(1000, 4)))
    assert str(by_chunk.value) == str(in_memory.value)


def test_fit_on_a_local_cluster_equals_the_in_memory_fit():
    distributed = pytest.importorskip("distributed")
    from qel_multivariate import MultivariateNIG

    x = sample(30_000, 5, seed=31)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  env={"OMP_NUM_THREADS": "1"}) as cluster, distributed.Client(cluster):
        rows = da.from_array(x, chunks=(4_000, 5))
        by_chunk = qel_multivariate.fit_dask(rows)
        log_f = qel_multivariate.logpdf_dask(by_chunk, rows).compute()
        draws = qel_multivariate.rvs_dask(by_chunk, 9_000, 2_000, random_state=3).compute()
    local = MultivariateNIG.fit(x)
    assert_same_fit(by_chunk, local)
    np.testing.assert_array_equal(log_f, by_chunk.logpdf(x))
    np.testing.assert_array_equal(draws, by_chunk.rvs(9_000, random_state=3))


def test_a_dask_fit_has_no_standard_errors_and_takes_only_dask_arrays():
    x = sample(2_000, 2)
    with dask.config.set(scheduler="threads"):
        fitted = qel_multivariate.fit_dask(da.from_array(x, chunks=(500, 2)))
    with pytest.raises(RuntimeError, match="no longer held"):
        fitted.fit_result.standard_errors
    with pytest.raises(TypeError, match="x must be a dask array, got ndarray"):
        qel_multivariate.fit_dask(x)
    with pytest.raises(ValueError, match=r"x must have shape \(n, 2\)"):
        qel_multivariate.logpdf_dask(fitted, da.from_array(np.zeros((4, 3))))


def test_qel_multivariate_imports_no_dask():
    out = run_python("import sys, qel_multivariate; print(sorted(m for m in sys.modules if m.startswith('dask')))")
    assert out.stdout.strip() == "[]"


def test_the_example_without_dask_says_what_to_install(tmp_path):
    child = run_example_without("multivariate_dask.py", ["dask", "distributed"], tmp_path)
    assert child.returncode == 1
    assert "This example needs dask and distributed (pip install 'dask[array]' distributed" in child.stderr
    assert "Traceback" not in child.stderr


@pytest.mark.slow
def test_the_example_runs_on_a_local_cluster():
    pytest.importorskip("distributed")
    out = run_python(f"import runpy, sys; sys.argv = ['multivariate_dask.py', '300000']; "
                     f"runpy.run_path({os.path.join(EXAMPLES, 'multivariate_dask.py')!r}, run_name='__main__')").stdout
    lines = out.splitlines()
    assert lines[0].startswith("300,000 rows in d = 5, 3 chunks: Dask fit"), out
    gap = float(lines[0].rsplit(" ", 1)[1])
    assert gap == 0.0
    assert lines[1].startswith("fitted chi = psi = ")
