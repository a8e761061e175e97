"""Scale-out of the multivariate NIG on Dask: a law's draws made by chunk on
the workers, the EM fit over them with each chunk's E-step on its worker,
the in-memory fit of the same rows for comparison, and the fitted log
density by chunk.

    .venv/bin/python examples/multivariate_dask.py [N] [--scheduler ADDRESS]

N is the number of rows (default 10**6, in d = 5).  Without --scheduler the
example starts a local cluster of two process workers; with it, it connects
to that existing cluster (for example tcp://10.0.0.5:8786): the same code,
only the client changes.

It needs dask and distributed besides qel: `pip install 'dask[array]'
distributed`, or `pip install '.[dask]'` in the repository.
"""

import argparse
import logging
import sys
import time

import numpy as np

import qel_multivariate

try:
    import dask
    from distributed import Client, LocalCluster
except ImportError as missing:
    sys.exit(f"This example needs dask and distributed (pip install 'dask[array]' distributed, "
             f"or pip install '.[dask]' in the repository): {missing}")

CHUNK = 100_000
D = 5


def true_law():
    rng = np.random.default_rng(2027)
    a = rng.normal(size=(D, D))
    sigma = a @ a.T / D + np.eye(D)
    return qel_multivariate.MultivariateNIG(rng.normal(0, 0.1, D), sigma, rng.normal(0, 0.3, D), 1.5, 1.5)


def run(n):
    law = true_law()
    x = qel_multivariate.rvs_dask(law, n, chunks=CHUNK, random_state=7).persist()

    start = time.perf_counter()
    fitted = qel_multivariate.fit_dask(x)
    dask_seconds = time.perf_counter() - start
    rows = x.compute()
    start = time.perf_counter()
    local = qel_multivariate.MultivariateNIG.fit(rows)
    local_seconds = time.perf_counter() - start

    gap = max(float(np.max(np.abs(np.asarray(getattr(fitted, name)) - np.asarray(getattr(local, name)))
                        / np.maximum(np.abs(np.asarray(getattr(local, name))), 1e-300)))
              for name in ("mu", "sigma", "gamma", "chi", "psi"))
    log_f = qel_multivariate.logpdf_dask(fitted, x)
    mean_log_f = float(log_f.mean().compute())
    print(f"{n:,} rows in d = {D}, {x.numblocks[0]} chunks: Dask fit {dask_seconds:.2f} s, in-memory fit of the "
          f"same rows {local_seconds:.2f} s; largest relative difference of their parameters {gap:.1e}")
    print(f"fitted chi = psi = {fitted.chi:.4f} (true {law.chi}), mean log density {mean_log_f:.4f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("n", nargs="?", type=float, default=1e6, help="number of rows (default 1e6)")
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler")
    args = parser.parse_args()
    if args.scheduler:
        with Client(args.scheduler):
            run(int(args.n))
        return
    # One OpenMP thread a worker: the cores are shared out by workers.
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, env={"OMP_NUM_THREADS": "1"},
                      dashboard_address=":0", silence_logs=logging.ERROR) as cluster, Client(cluster):
        with dask.config.set(scheduler="distributed"):
            run(int(args.n))


if __name__ == "__main__":
    main()
