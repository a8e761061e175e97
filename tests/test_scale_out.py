"""Work spread over processes: a multiprocessing pool with each start
method, and a two-worker Dask cluster, must give every element exactly as
the local call does."""

import os

import numpy as np
import pytest

import qel

from conftest import run_python

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "examples", "dask_map.py")


POOL_OF_A_BOUND_METHOD = """
    import sys
    sys.path.insert(0, {tests!r})
    import numpy as np, qel
    import mp_workers
    dist = qel.QEL(1.3, -0.4, 0.5, 2.0)
    p = np.linspace(0.001, 0.999, 400)
    got = mp_workers.map_bound_method(dist.ppf, np.array_split(p, 4), {start_method!r})
    print("PPF", np.array_equal(np.concatenate(got), dist.ppf(p)))
    # A built spline travels with the object; the map is the same bit for bit.
    dist.qel_values_from_normal_values(np.empty(0))
    v = np.random.default_rng(3).standard_normal(10_000)
    got = mp_workers.map_bound_method(dist.qel_values_from_normal_values, np.array_split(v, 4), {start_method!r})
    print("MAP", np.array_equal(np.concatenate(got), dist.qel_values_from_normal_values(v)))
"""


@pytest.mark.parametrize("start_method", ["fork", "spawn", "forkserver"])
def test_pool_maps_a_bound_method(start_method):
    # In a fresh interpreter of its own, which a fork copies with only the
    # OpenMP runtime's threads, not a test runner's.
    tests = os.path.dirname(os.path.abspath(__file__))
    child = run_python(POOL_OF_A_BOUND_METHOD.format(tests=tests, start_method=start_method))
    assert child.stdout.splitlines()[-2:] == ["PPF True", "MAP True"], child.stdout + child.stderr


def test_dask_cluster_matches_local_results():
    da = pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")

    dist = qel.QEL(1.5, 0.5)
    dist.qel_values_from_normal_values(np.empty(0))
    v = np.random.default_rng(11).standard_normal(400_000)
    x = np.linspace(-6, 10, 4_000)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  env={"OMP_NUM_THREADS": "1"}) as cluster, distributed.Client(cluster):
        mapped = da.from_array(v, chunks=50_000).map_blocks(dist.qel_values_from_normal_values, dtype=np.float64)
        cdf = da.from_array(x, chunks=500).map_blocks(dist.cdf, dtype=np.float64)
        got_map, got_cdf = da.compute(mapped, cdf)
    np.testing.assert_array_equal(got_map, dist.qel_values_from_normal_values(v))
    np.testing.assert_array_equal(got_cdf, dist.cdf(x))


REPORT = "QEL is using:"


def test_companion_modules_print_no_report_line():
    """Records that qel_scipy and qel_arch make on the caller's behalf are
    quiet; the caller's own QEL(...) still reports."""
    pytest.importorskip("arch")
    out = run_python("""
        import pickle, numpy as np, qel_arch
        from qel_scipy import norminvgauss
        frozen = norminvgauss(np.array([1.5, 2.0]), 0.5)
        frozen.cdf(0.3), frozen.ppf(0.2), frozen.moment(3)
        norminvgauss(1.5, 0.5).expect(lambda x: x, ub=0.0)
        sample = norminvgauss.rvs(1.5, 0.5, size=500, random_state=1)
        norminvgauss.fit(sample), norminvgauss.fit(sample, fa=1.5)
        nig = qel_arch.NormalInverseGaussian()
        nig.cdf(np.array([0.1]), [1.5, 0.1]), nig.ppf(0.2, [1.5, 0.1]), nig.partial_moment(1, 0.0, [1.5, 0.1])
        nig.expected_shortfall(0.01, [1.5, 0.1]), nig.starting_values(sample)
        print("done")
    """).stdout
    assert out == "done\n"
    assert run_python("import qel; qel.QEL()").stdout.count(REPORT) == 1


@pytest.mark.slow
def test_the_dask_example_prints_no_report_line_of_its_workers():
    """The Dask example's workers unpickle the user's object: at most the
    user's own construction reports."""
    pytest.importorskip("distributed")
    out = run_python(f"import runpy, sys; sys.argv = ['dask_map.py', '2000000']; "
                     f"runpy.run_path({EXAMPLE!r}, run_name='__main__')").stdout
    assert out.count(REPORT) <= 1, out
