"""Scale-out on Dask: standard-normal draws mapped to draws of the
distribution, and the cumulative distribution of a sample, on a cluster of
worker processes.

    .venv/bin/python examples/dask_map.py [N] [--scheduler ADDRESS]

N is the number of draws (default 10**8).  Without --scheduler the example
starts a local cluster of process workers, first with one worker and then
with two, and prints the throughput of each.  With --scheduler it connects
to that existing cluster (for example tcp://10.0.0.5:8786) and runs once
there: the same code, only the client changes.

It needs dask and distributed besides qel: `pip install 'dask[array]'
distributed`, or `pip install '.[dask]'` in the repository.

The distribution object is sent to the workers by pickling.  It is made to
build its normal-score spline here first, so every worker receives the
spline's knot values with it instead of building its own.
"""

import argparse
import logging
import sys
import time

import numpy as np

import qel

try:
    import dask.array as da
    from distributed import Client, LocalCluster
except ImportError as missing:
    sys.exit(f"This example needs dask and distributed (pip install 'dask[array]' distributed, "
             f"or pip install '.[dask]' in the repository): {missing}")

CHUNK = 5_000_000
SAMPLE = 200_000


def run(client, dist, n):
    draws = da.random.default_rng(2026).standard_normal(n, chunks=CHUNK)
    mapped = draws.map_blocks(dist.qel_values_from_normal_values, dtype=np.float64)
    start = time.perf_counter()
    mean, var = da.compute(mapped.mean(), mapped.var())
    map_seconds = time.perf_counter() - start

    # The cumulative distribution is far costlier per element: a sample.
    sample = mapped[:SAMPLE].rechunk(SAMPLE // 8)
    start = time.perf_counter()
    below_median = (sample.map_blocks(dist.cdf, dtype=np.float64) < 0.5).mean().compute()
    cdf_seconds = time.perf_counter() - start
    return mean, var, map_seconds, below_median, cdf_seconds


def report(label, n, result):
    mean, var, map_seconds, below_median, cdf_seconds = result
    print(f"{label}: map {n / map_seconds / 1e6:8.1f} M draws/s ({map_seconds:6.2f} s for {n:.0e}); "
          f"cdf {SAMPLE / cdf_seconds / 1e3:7.1f} k points/s; mean {mean:+.5f}, var {var:.5f}, "
          f"share below the median {below_median:.4f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("n", nargs="?", type=float, default=1e8, help="number of draws (default 1e8)")
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler")
    args = parser.parse_args()
    n = int(args.n)

    dist = qel.QEL(1.5, 0.5, 0.0, 1.0)
    dist.qel_values_from_normal_values(np.empty(0))  # build the spline once, here

    if args.scheduler:
        with Client(args.scheduler) as client:
            report(f"cluster at {args.scheduler}", n, run(client, dist, n))
        return
    for workers in (1, 2):
        # One OpenMP thread a worker: the cores are shared out by workers.
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, env={"OMP_NUM_THREADS": "1"},
                          dashboard_address=":0", silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
            report(f"{workers} worker{'s' if workers > 1 else ''}", n, run(client, dist, n))


if __name__ == "__main__":
    main()
