"""Work spread over processes: a multiprocessing pool with each start
method, and a two-worker Dask cluster, must give every element exactly as
the local call does."""

import numpy as np
import pytest

import qel

import mp_workers


@pytest.mark.parametrize("start_method", ["fork", "spawn", "forkserver"])
def test_pool_maps_a_bound_method(start_method):
    dist = qel.QEL(1.3, -0.4, 0.5, 2.0)
    p = np.linspace(0.001, 0.999, 400)
    chunks = np.array_split(p, 4)
    got = mp_workers.map_bound_method(dist.ppf, chunks, start_method)
    np.testing.assert_array_equal(np.concatenate(got), dist.ppf(p))
    # A built spline travels with the object; the map is the same bit for bit.
    dist.qel_values_from_normal_values(np.empty(0))
    v = np.random.default_rng(3).standard_normal(10_000)
    got = mp_workers.map_bound_method(dist.qel_values_from_normal_values, np.array_split(v, 4), start_method)
    np.testing.assert_array_equal(np.concatenate(got), dist.qel_values_from_normal_values(v))


def test_dask_cluster_matches_local_results():
    da = pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")

    dist = qel.QEL(1.5, 0.5)
    dist.qel_values_from_normal_values(np.empty(0))
    v = np.random.default_rng(11).standard_normal(400_000)
    x = np.linspace(-6, 10, 4_000)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None,
                                  env={"OMP_NUM_THREADS": "1"}) as cluster, distributed.Client(cluster):
        mapped = da.from_array(v, chunks=50_000).map_blocks(dist.qel_values_from_normal_values, dtype=np.float64)
        cdf = da.from_array(x, chunks=500).map_blocks(dist.cdf, dtype=np.float64)
        got_map, got_cdf = da.compute(mapped, cdf)
    np.testing.assert_array_equal(got_map, dist.qel_values_from_normal_values(v))
    np.testing.assert_array_equal(got_cdf, dist.cdf(x))
