"""Per-element cost of qel's methods at one thread and at all threads, against
SciPy on the same inputs in the same run, and a GARCH(1,1) fit with NIG
innovations against arch's own skew-t fit on the same S&P 500 returns; then
the speed goals, each marked "ok" or "MISSED".

    .venv/bin/python bench/speed.py [--repeats N] [--fit-repeats N]

Run it on an idle machine: the times are wall-clock medians, and other
processes make them noise (bench/instructions.py counts instructions
instead).  Each thread count runs in a child process started with
OMP_NUM_THREADS set; SciPy's figures come from the parent.  The GARCH fits
run at one thread, at the default threads, and at the default threads with
a second process spinning on one core all along.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np
from timing import median_time, ns, print_goals, quiet_stdout

SHAPES = [(1.5, 0.5), (0.1, 0.09), (20.0, 5.0), (2.067, -0.3)]
DENSITY = ["pdf", "logpdf"]
TAILS = ["cdf", "sf", "logcdf", "logsf"]
QUANTILES = ["ppf", "isf"]
N_DENSITY = 10**6
N_TAIL = 10**4
N_QUANTILE = 10**4
N_SCIPY_TAIL = 100
N_SCIPY_QUANTILE = 5
N_SINGLE = 200


def inputs(a, b, n, seed=7):
    g = ((a - b) * (a + b)) ** 0.5
    mean, sd = b / g, a / g**1.5
    rng = np.random.default_rng(seed)
    return mean + sd * rng.uniform(-4.0, 4.0, n), rng.uniform(0.0005, 0.9995, n)


def measure_qel(repeats):
    """ns per element of each method and shape, in this process's threads.
    Tail methods on a record that answers 10^4 values per call (it builds
    its table in the first call, untimed), and on fresh records that each
    answer one value (their grid built first, untimed)."""
    import qel

    out = {}
    for a, b in SHAPES:
        x, p = inputs(a, b, max(N_DENSITY, N_TAIL, N_QUANTILE))
        q = qel.QEL._quiet(a, b)
        for m in DENSITY:
            out[f"{m} {a},{b}"] = median_time(lambda: getattr(q, m)(x[:N_DENSITY]), repeats) / N_DENSITY
        for m in TAILS + QUANTILES:
            arg = p[:N_QUANTILE] if m in QUANTILES else x[:N_TAIL]
            getattr(q, m)(arg)
            out[f"{m} {a},{b}"] = median_time(lambda: getattr(q, m)(arg), repeats) / arg.size
        for m in ["cdf", "ppf"]:
            arg = p if m == "ppf" else x
            fresh = [qel.QEL._quiet(a, b) for _ in range(N_SINGLE)]
            for r in fresh:
                r.median()  # its grid, built before the clock starts
            start = time.perf_counter()
            for i, r in enumerate(fresh):
                getattr(r, m)(arg[i : i + 1])
            out[f"{m} single {a},{b}"] = (time.perf_counter() - start) / N_SINGLE
    return out


def measure_scipy(repeats):
    import warnings

    from scipy import stats

    warnings.simplefilter("ignore")
    out = {}
    for a, b in SHAPES:
        x, p = inputs(a, b, N_DENSITY)
        d = stats.norminvgauss(a, b)
        for m in DENSITY:
            out[f"{m} {a},{b}"] = median_time(lambda: getattr(d, m)(x), repeats) / x.size
        for m in TAILS:
            out[f"{m} {a},{b}"] = median_time(lambda: getattr(d, m)(x[:N_SCIPY_TAIL]), 1) / N_SCIPY_TAIL
        for m in QUANTILES:
            out[f"{m} {a},{b}"] = median_time(lambda: getattr(d, m)(p[:N_SCIPY_QUANTILE]), 1) / N_SCIPY_QUANTILE
    return out


def sp500_returns():
    from arch.data import sp500

    return 100 * sp500.load()["Adj Close"].pct_change().dropna()


def measure_fits(repeats):
    """Seconds of one GARCH(1,1) fit with NIG innovations (qel_arch) and with
    arch's skew-t, on the same returns, in this process's threads."""
    import qel_arch
    from arch.univariate import GARCH, ConstantMean, SkewStudent

    returns = sp500_returns()

    def fit(distribution):
        return ConstantMean(returns, volatility=GARCH(1, 0, 1), distribution=distribution).fit(disp="off")

    fit(qel_arch.NormalInverseGaussian())
    return {
        "nig": median_time(lambda: fit(qel_arch.NormalInverseGaussian()), repeats),
        "skewt": median_time(lambda: fit(SkewStudent()), repeats),
    }


def child(args):
    with quiet_stdout():
        import qel  # noqa: F401  (the runtime starts here)
    result = {"fits": measure_fits(args.fit_repeats)}
    if not args.fits_only:
        result["qel"] = measure_qel(args.repeats)
    print(json.dumps(result))


def run_child(threads, args, fits_only=False, busy=False):
    env = dict(os.environ)
    if threads is not None:
        env["OMP_NUM_THREADS"] = str(threads)
    command = [sys.executable, os.path.abspath(__file__), "--child", "--repeats", str(args.repeats),
               "--fit-repeats", str(args.fit_repeats)] + (["--fits-only"] if fits_only else [])
    spinner = None
    if busy:
        spinner = subprocess.Popen([sys.executable, "-c", "while True: pass"])
    try:
        run = subprocess.run(command, capture_output=True, text=True, env=env, check=True)
    finally:
        if spinner is not None:
            spinner.kill()
            spinner.wait()
    return json.loads(run.stdout.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--fit-repeats", type=int, default=3)
    parser.add_argument("--child", action="store_true")
    parser.add_argument("--fits-only", action="store_true")
    args = parser.parse_args()
    if args.child:
        child(args)
        return

    cores = os.cpu_count()
    one = run_child(1, args)
    every = run_child(None, args)
    busy = run_child(None, args, fits_only=True, busy=True)
    scipy = measure_scipy(args.repeats)

    print(f"qel per element (ns) at 1 thread and at all {cores} threads, SciPy per element on the same inputs,")
    print("and SciPy's time over qel's; tail methods on a record answering 10^4 values per call,")
    print("'single' on fresh records answering one value each\n")
    print("| method | a, b | 1 thread | all threads | SciPy | ratio 1 / all |")
    print("|---|---|---|---|---|---|")
    for m in DENSITY + TAILS + QUANTILES:
        for a, b in SHAPES:
            key = f"{m} {a},{b}"
            q1, qn, s = one["qel"][key], every["qel"][key], scipy[key]
            print(f"| {m} | {a}, {b} | {ns(q1)} | {ns(qn)} | {ns(s)} | {s / q1:.3g}x / {s / qn:.3g}x |")
    for m in ["cdf", "ppf"]:
        for a, b in SHAPES:
            key = f"{m} single {a},{b}"
            print(f"| {m} single | {a}, {b} | {ns(one['qel'][key])} | {ns(every['qel'][key])} | - | - |")

    fits = {"1 thread": one["fits"], "default threads": every["fits"], "default threads, busy": busy["fits"]}
    print("\nGARCH(1,1) fit on the S&P 500 returns (arch.data.sp500), seconds\n")
    print("| threads | NIG (qel_arch) | skew-t (arch) | NIG / skew-t |")
    print("|---|---|---|---|")
    for name, f in fits.items():
        print(f"| {name} | {f['nig']:.3f} | {f['skewt']:.3f} | {f['nig'] / f['skewt']:.2f} |")

    def ratio(m, shape, q):
        return scipy[f"{m} {shape[0]},{shape[1]}"] / q["qel"][f"{m} {shape[0]},{shape[1]}"]

    goals = []  # (what, measured, goal, whether a larger measure is better)
    for shape in SHAPES:
        goals.append((f"pdf {shape}, SciPy / qel at 1 thread", ratio("pdf", shape, one), 4, True))
        goals.append((f"pdf {shape}, SciPy / qel at all threads", ratio("pdf", shape, every), 7, True))
        goals.append((f"logpdf {shape}, SciPy / qel at 1 thread", ratio("logpdf", shape, one), 8, True))
        goals.append((f"cdf {shape}, SciPy / qel at all threads", ratio("cdf", shape, every), 4000, True))
        goals.append((f"ppf {shape}, SciPy / qel at all threads", ratio("ppf", shape, every), 20000, True))
    for name, limit in [("1 thread", 1.0), ("default threads, busy", 1.5)]:
        goals.append((f"GARCH fit NIG / skew-t, {name}", fits[name]["nig"] / fits[name]["skewt"], limit, False))
    print("\nGoals (records answering one value: compare the 'single' rows with the build before this one)\n")
    print_goals(goals)


if __name__ == "__main__":
    main()
