"""The multivariate NIG (qel_multivariate) against the same computations in
vectorised NumPy/SciPy (tests/reference/multivariate_numpy.py), on the same
data in the same run, at one thread and at all threads; then the goals,
each marked "ok" or "MISSED".

    .venv/bin/python bench/multivariate.py [--repeats N]

* EM fit of n = 10^5 rows in d = 20 (simulated from a known law): seconds,
  iterations, and the two fits' log-likelihoods, which must agree to 1e-8
  relative.  The NumPy fit is the same EM: the E-step's conditional moments
  of W from scipy.special.kve, the M-step's closed forms, the same start
  and the same convention.
* logpdf of 10^6 points in d = 10: the closed form through one Cholesky
  factor, kve in NumPy.
* After the fit, a portfolio's 1% value-at-risk and expected shortfall:
  the projection to a univariate QEL and its ppf and expected_shortfall,
  in microseconds.

Run it on an idle machine: the times are wall-clock medians, and other
processes make them noise.  Each thread count runs in a child process
started with OMP_NUM_THREADS (and OPENBLAS_NUM_THREADS, for NumPy's
products) set; "all threads" leaves both unset.
"""

import argparse
import json
import math
import os
import sys
import time

import numpy as np
from timing import child_result, median_time, print_goals, quiet_stdout

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "reference"))

import multivariate_numpy as yardstick  # noqa: E402

FIT_N, FIT_D = 100_000, 20
DENSITY_N, DENSITY_D = 1_000_000, 10
SEED = 20270104
LEVEL = 0.01
PORTFOLIO_REPEATS = 2000


def law(d, rng):
    """A law with correlated coordinates of unequal scales, skew and E[W] = 1."""
    scales = 10 ** rng.uniform(-0.5, 0.5, d)
    a = rng.normal(size=(d, d))
    c = a @ a.T + d * np.eye(d)
    c /= np.sqrt(np.outer(np.diag(c), np.diag(c)))
    sigma = c * np.outer(scales, scales)
    sigma = np.triu(sigma) + np.triu(sigma, 1).T
    return rng.normal(0, 0.1, d), sigma, 0.2 * scales * rng.uniform(-1, 1, d), 1.5, 1.5


def draws(n, mu, sigma, gamma, chi, psi, rng):
    w = rng.wald(math.sqrt(chi / psi), chi, n)
    z = rng.standard_normal((n, mu.size)) @ np.linalg.cholesky(sigma).T
    return mu + w[:, None] * gamma + np.sqrt(w)[:, None] * z


def data():
    rng = np.random.default_rng(SEED)
    fit_law = law(FIT_D, rng)
    x_fit = draws(FIT_N, *fit_law, rng)
    density_law = law(DENSITY_D, rng)
    x_density = draws(DENSITY_N, *density_law, rng)
    return x_fit, density_law, x_density


def measure(repeats):
    """Seconds (and the fits' figures) of both sides in this process's threads."""
    with quiet_stdout():
        import qel_multivariate
    x_fit, density_law, x_density = data()
    out = {}

    fitted = qel_multivariate.MultivariateNIG.fit(x_fit)
    out["qel fit"] = median_time(lambda: qel_multivariate.MultivariateNIG.fit(x_fit), repeats)
    out["qel iterations"] = fitted.fit_result.iterations
    out["qel loglik"] = fitted.fit_result.log_likelihood
    start = time.perf_counter()
    _, loglik, iterations = yardstick.fit(x_fit)
    out["numpy fit"] = time.perf_counter() - start
    out["numpy iterations"], out["numpy loglik"] = iterations, loglik

    model = qel_multivariate.MultivariateNIG(*density_law)
    out["qel logpdf"] = median_time(lambda: model.logpdf(x_density), repeats)
    out["numpy logpdf"] = median_time(lambda: yardstick.logpdf(x_density, *density_law), max(1, repeats // 2))
    worst = np.max(np.abs(model.logpdf(x_density[:10_000]) - yardstick.logpdf(x_density[:10_000], *density_law)))
    out["logpdf largest difference"] = float(worst)

    w = np.full(FIT_D, 1.0 / FIT_D)

    def var_es():
        book = fitted.portfolio(w)
        return book.ppf([LEVEL])[0], book.expected_shortfall(LEVEL)

    var_es()
    out["portfolio var es"] = median_time(var_es, PORTFOLIO_REPEATS)
    return out


def run_child(threads, repeats):
    return child_result(__file__, threads, ["--repeats", str(repeats)], ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        print(json.dumps(measure(args.repeats)))
        return

    cores = os.cpu_count()
    runs = {"1 thread": run_child(1, args.repeats), f"all {cores} threads": run_child(None, args.repeats)}
    print(f"EM fit, n = {FIT_N:,} rows in d = {FIT_D}; logpdf of {DENSITY_N:,} points in d = {DENSITY_D};")
    print(f"{LEVEL:.0%} VaR and ES of an equally weighted portfolio after the fit\n")
    print("| threads | what | qel | NumPy/SciPy | NumPy / qel |")
    print("|---|---|---|---|---|")
    for name, r in runs.items():
        fit_ratio = r["numpy fit"] / r["qel fit"]
        print(f"| {name} | fit (s) | {r['qel fit']:.3f} | {r['numpy fit']:.3f} | {fit_ratio:.1f}x |")
        print(f"| {name} | logpdf (ns a point) | {r['qel logpdf'] / DENSITY_N * 1e9:.1f} | "
              f"{r['numpy logpdf'] / DENSITY_N * 1e9:.1f} | {r['numpy logpdf'] / r['qel logpdf']:.1f}x |")
        print(f"| {name} | portfolio VaR and ES (us) | {r['portfolio var es'] * 1e6:.1f} | - | - |")
    print()
    for name, r in runs.items():
        gap = abs(r["qel loglik"] - r["numpy loglik"]) / abs(r["numpy loglik"])
        print(f"{name}: log-likelihood qel {r['qel loglik']:.10g} in {r['qel iterations']} iterations, "
              f"NumPy {r['numpy loglik']:.10g} in {r['numpy iterations']}, relative gap {gap:.1e}; "
              f"logpdf largest difference {r['logpdf largest difference']:.1e}")

    one, every = runs["1 thread"], runs[f"all {cores} threads"]
    # NumPy's products may run slower on all threads of a shared machine
    # than on one: its better time is the yardstick.
    numpy_fit = min(one["numpy fit"], every["numpy fit"])
    goals = [  # (what, measured, goal, whether a larger measure is better)
        ("fit at the default threads (s)", every["qel fit"], 0.5, False),
        ("fit, NumPy's better time / qel's at the default threads", numpy_fit / every["qel fit"], 10, True),
        ("fit, log-likelihood relative gap to NumPy's",
         max(abs(r["qel loglik"] - r["numpy loglik"]) / abs(r["numpy loglik"]) for r in runs.values()), 1e-8, False),
        ("logpdf, NumPy / qel at 1 thread", one["numpy logpdf"] / one["qel logpdf"], 20, True),
        ("portfolio VaR and ES after the fit (us)", every["portfolio var es"] * 1e6, 100, False),
    ]
    print("\nGoals\n")
    print_goals(goals)


if __name__ == "__main__":
    main()
