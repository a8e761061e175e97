"""What a call costs by its size and by its parameters, against SciPy (and
np.multiply for the map) on the same inputs in the same run:

- cdf, sf, ppf and isf per value by call size, on a record that has
  answered once;
- a fresh shape's first cdf or ppf of one value, its set-up included;
- pdf, logpdf, cdf, sf, ppf and isf with a distinct (a, b) for every
  element, through the drop-in;
- the normal-score map over 10^6 values, against np.multiply on the same
  array.

    .venv/bin/python bench/calls.py [--repeats N]

Run it on an idle machine: the times are wall-clock medians.  Each thread
count runs in a child process started with OMP_NUM_THREADS set; SciPy's
figures come from the parent, at one thread.
"""

import argparse
import json
import os
import time
import warnings

import numpy as np
from timing import child_result, median_time, ns, print_goals, quiet_stdout

SHAPE = (1.5, 0.5)
SIZES = [10, 100, 1000, 4000, 10**4, 10**5]
TAILS = ["cdf", "sf"]
QUANTILES = ["ppf", "isf"]
N_FRESH = 100
N_PAIRS = {"pdf": 10**6, "logpdf": 10**6, "cdf": 2 * 10**4, "sf": 2 * 10**4, "ppf": 2000, "isf": 2000}
N_SCIPY = {"pdf": 10**6, "logpdf": 10**6, "cdf": 200, "sf": 200, "ppf": 10, "isf": 10}
N_MAP = 10**6


def points(n, seed=7):
    a, b = SHAPE
    g = ((a - b) * (a + b)) ** 0.5
    rng = np.random.default_rng(seed)
    return b / g + a / g**1.5 * rng.uniform(-4.0, 4.0, n), rng.uniform(0.0005, 0.9995, n)


def pair_inputs(n, seed=11):
    rng = np.random.default_rng(seed)
    a = rng.uniform(0.5, 3.0, n)
    b = a * rng.uniform(-0.8, 0.8, n)
    return rng.uniform(-3.0, 3.0, n), rng.uniform(0.001, 0.999, n), a, b


def measure_qel(repeats):
    """Seconds per value of each measurement, in this process's threads."""
    import qel
    from qel_scipy import norminvgauss

    out = {}
    q = qel.QEL._quiet(*SHAPE)
    x, p = points(max(SIZES))
    for m in TAILS + QUANTILES:
        arg = p if m in QUANTILES else x
        getattr(q, m)(arg[:10])
        for n in SIZES:
            calls = max(1, 10**5 // n)

            def run(m=m, n=n, calls=calls, arg=arg):
                f = getattr(q, m)
                for k in range(calls):
                    f(arg[:n])

            out[f"{m} {n}"] = median_time(run, repeats) / (calls * n)
    for m in ["cdf", "ppf"]:
        arg = p if m == "ppf" else x
        shapes = [(SHAPE[0] + 1e-9 * (k + 1), SHAPE[1]) for k in range(N_FRESH)]
        start = time.perf_counter()
        for k, (a, b) in enumerate(shapes):
            getattr(qel.QEL._quiet(a, b), m)(arg[k : k + 1])
        out[f"fresh {m}"] = (time.perf_counter() - start) / N_FRESH
    for m, n in N_PAIRS.items():
        xs, ps, a, b = pair_inputs(n)
        arg = ps if m in QUANTILES else xs
        f = getattr(norminvgauss, m)
        out[f"pairs {m}"] = median_time(lambda: f(arg, a, b), repeats) / n
    v = np.random.default_rng(3).standard_normal(N_MAP)
    q.qel_values_from_normal_values(v[:10])
    out["map"] = median_time(lambda: q.qel_values_from_normal_values(v), repeats) / N_MAP
    out["multiply"] = median_time(lambda: np.multiply(v, 1.5), repeats) / N_MAP
    return out


def measure_scipy(repeats):
    from scipy import stats

    warnings.simplefilter("ignore")
    out = {}
    d = stats.norminvgauss(*SHAPE)
    x, p = points(N_SCIPY["pdf"])
    for m in TAILS + QUANTILES:
        n = N_SCIPY[m]
        arg = p[:n] if m in QUANTILES else x[:n]
        out[m] = median_time(lambda: getattr(d, m)(arg), 1) / n
    for m, n in N_SCIPY.items():
        xs, ps, a, b = pair_inputs(n)
        arg = ps if m in QUANTILES else xs
        f = getattr(stats.norminvgauss, m)
        out[f"pairs {m}"] = median_time(lambda: f(arg, a, b), 1 if m in TAILS + QUANTILES else repeats) / n
    return out


def run_child(threads, args):
    return child_result(__file__, threads, ["--repeats", str(args.repeats)])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--child", action="store_true")
    args = parser.parse_args()
    if args.child:
        with quiet_stdout():
            import qel  # noqa: F401  (the runtime starts here)
        print(json.dumps(measure_qel(args.repeats)))
        return

    cores = os.cpu_count()
    one = run_child(1, args)
    every = run_child(None, args)
    scipy = measure_scipy(args.repeats)
    goals = []  # (what, measured, goal, whether a larger measure is better)

    print(f"Per value by call size on one record of {SHAPE} that has answered once: qel (ns) at 1 and")
    print(f"all {cores} threads, and SciPy's per-value time over qel's\n")
    print("| method | values per call | 1 thread | all threads | SciPy / qel, 1 / all |")
    print("|---|---|---|---|---|")
    for m in TAILS + QUANTILES:
        for n in SIZES:
            key = f"{m} {n}"
            r1, rn = scipy[m] / one[key], scipy[m] / every[key]
            print(f"| {m} | {n} | {ns(one[key])} | {ns(every[key])} | {r1:.3g}x / {rn:.3g}x |")
            goals.append((f"{m}, {n} values a call, SciPy / qel at 1 thread", r1,
                          20000 if m in QUANTILES else 5000, True))

    print("\nA fresh shape's first value, set-up included (us)\n")
    print("| method | 1 thread | all threads |")
    print("|---|---|---|")
    for m in ["cdf", "ppf"]:
        key = f"fresh {m}"
        print(f"| {m} | {one[key] * 1e6:.2f} | {every[key] * 1e6:.2f} |")
        goals.append((f"fresh shape's first {m}, us at 1 thread", one[key] * 1e6, 10, False))

    print("\nA distinct (a, b) for every element, through the drop-in (ns per element)\n")
    print("| method | 1 thread | all threads | SciPy | SciPy / qel, 1 / all |")
    print("|---|---|---|---|---|")
    pair_goal = {"pdf": 5, "logpdf": 5, "cdf": 30, "sf": 30, "ppf": 300, "isf": 300}
    for m in N_PAIRS:
        key = f"pairs {m}"
        r1, rn = scipy[key] / one[key], scipy[key] / every[key]
        print(f"| {m} | {ns(one[key])} | {ns(every[key])} | {ns(scipy[key])} | {r1:.3g}x / {rn:.3g}x |")
        goals.append((f"{m} with distinct pairs, SciPy / qel at 1 thread", r1, pair_goal[m], True))

    print(f"\nThe normal-score map over {N_MAP} values against np.multiply on the same array (ns per value)\n")
    print("| threads | map | np.multiply | map / multiply |")
    print("|---|---|---|---|")
    for name, r, limit in [("1", one, 4.0), (f"all {cores}", every, 1.5)]:
        ratio = r["map"] / r["multiply"]
        print(f"| {name} | {ns(r['map'])} | {ns(r['multiply'])} | {ratio:.3g} |")
        goals.append((f"map / np.multiply at {name} threads", ratio, limit, False))

    print("\nGoals\n")
    print_goals(goals)


if __name__ == "__main__":
    main()
