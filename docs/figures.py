"""The pictures of the docs, drawn into docs/figures/ (or --out):

- accuracy.png: the relative error of qel's and of SciPy's tail on its own
  side (cdf below the median, sf above it) against mpmath, over x for two
  shapes, from the bulk to tails of about 1e-100 on both sides;
- speed.png: time per value of qel at one thread and at all threads, and of
  SciPy, per method, measured by this run on this machine (rough: drawn,
  never asserted);
- demo.png: the demo's histogram of a million mapped normal draws over the
  exact density, on a log density scale out to the far tails.

    .venv/bin/python docs/figures.py [--out DIR] [--recompute]

The mpmath references are kept in docs/figures/accuracy_reference.json:
each tail by Gauss-Legendre on pieces of the tail (split at fractions and
multiples of its decay length, tests/reference/nig_tail_mpmath.py), and
confirmed by tanh-sinh on the same pieces; --recompute makes them afresh
(some minutes). Beside each PNG the script writes the arrays it drew, as
JSON, so that what was drawn can be checked without reading pixels.
"""

import argparse
import concurrent.futures
import json
import os
import subprocess
import sys
import time
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
REFERENCE = os.path.join(HERE, "figures", "accuracy_reference.json")
SHAPES = [(1.5, 0.5), (0.1, 0.09)]
DEPTH = 230.0  # decay lengths out, a tail of about e^-230 = 1e-100
DPS = 30
AGREEMENT = 1e-18  # the two rules' largest relative difference allowed: far below a double's

SPEED_SHAPE = (1.5, 0.5)
SPEED_METHODS = ["pdf", "logpdf", "cdf", "sf", "ppf", "isf"]
QEL_SIZE = {"pdf": 10**6, "logpdf": 10**6, "cdf": 10**4, "sf": 10**4, "ppf": 10**4, "isf": 10**4}
SCIPY_SIZE = {"pdf": 10**5, "logpdf": 10**5, "cdf": 30, "sf": 30, "ppf": 3, "isf": 3}


def points(a, b):
    """x from far in the lower tail to far in the upper one: evenly many
    decay lengths apart in each tail, and the bulk between."""
    g = np.sqrt(a * a - b * b)
    mean, sd = b / g, a / g**1.5
    lower = mean - 2 * sd - np.geomspace(0.5, DEPTH, 16)[::-1] / (a + b)
    upper = mean + 2 * sd + np.geomspace(0.5, DEPTH, 16) / (a - b)
    bulk = mean + sd * np.linspace(-2, 2, 9)
    return np.concatenate([lower, bulk, upper]).round(6)


def reference_row(task):
    """One point's tail on its own side, by both rules, as strings."""
    a, b, x, upper = task
    sys.path.insert(0, os.path.join(ROOT, "tests", "reference"))
    import mpmath
    from nig_tail_mpmath import tail

    mpmath.mp.dps = DPS
    legendre = tail(a, b, 0.0, 1.0, x, upper, method="gauss-legendre")
    tanh_sinh = tail(a, b, 0.0, 1.0, x, upper, method="tanh-sinh")
    return {"a": a, "b": b, "x": x, "upper": upper, "tail": mpmath.nstr(legendre, 25),
            "agreement": float(abs(tanh_sinh / legendre - 1))}


def make_reference():
    tasks = []
    for a, b in SHAPES:
        median = median_of(a, b)
        tasks += [(a, b, float(x), bool(x > median)) for x in points(a, b)]
    with concurrent.futures.ProcessPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
        rows = list(pool.map(reference_row, tasks))
    worst = max(r["agreement"] for r in rows)
    if worst > AGREEMENT:
        raise SystemExit(f"figures.py: the two rules differ by {worst:.1e} somewhere; no reference written")
    os.makedirs(os.path.dirname(REFERENCE), exist_ok=True)
    with open(REFERENCE, "w") as f:
        json.dump({"dps": DPS, "shapes": SHAPES, "rows": rows}, f, indent=0)
        f.write("\n")


def median_of(a, b):
    """The median, by SciPy (only to pick each point's side)."""
    from scipy import stats

    return float(stats.norminvgauss.median(a, b))


def accuracy_data():
    import mpmath
    import qel
    from scipy import stats

    with open(REFERENCE) as f:
        stored = json.load(f)
    out = []
    for a, b in SHAPES:
        rows = [r for r in stored["rows"] if (r["a"], r["b"]) == (a, b)]
        x = np.array([r["x"] for r in rows])
        upper = np.array([r["upper"] for r in rows])
        exact = [mpmath.mpf(r["tail"]) for r in rows]
        q = qel.QEL._quiet(a, b)
        ours = np.where(upper, q.sf(x), q.cdf(x))
        with warnings.catch_warnings(), np.errstate(all="ignore"):
            warnings.simplefilter("ignore")
            theirs = np.array([stats.norminvgauss.sf(xi, a, b) if up else stats.norminvgauss.cdf(xi, a, b)
                               for xi, up in zip(x, upper)])
        relative = lambda got: np.array([float(abs(mpmath.mpf(g) / e - 1)) if np.isfinite(g) else np.inf
                                         for g, e in zip(got, exact)])
        out.append({"a": a, "b": b, "x": x.tolist(), "upper": upper.tolist(),
                    "tail": [float(e) for e in exact], "qel": relative(ours).tolist(),
                    "scipy": relative(theirs).tolist()})
    return out


def draw_accuracy(data, path, plt):
    floor = 1e-18  # an exact value, drawn at the bottom
    fig, axes = plt.subplots(1, len(data), figsize=(9, 3.6), sharey=True)
    for ax, shape in zip(axes, data):
        x = np.array(shape["x"])
        for name, colour, marker in (("scipy", "C1", "s"), ("qel", "C0", "o")):
            errors = np.clip(np.array(shape[name]), floor, 1.0)
            ax.plot(x, errors, marker=marker, markersize=3, linewidth=0.8, color=colour,
                    label="SciPy 1.18" if name == "scipy" else "qel")
        ax.set_yscale("log")
        ax.set_xscale("symlog", linthresh=10.0)
        ax.set_ylim(floor / 3, 3.0)
        ax.axhline(5e-13, color="0.6", linewidth=0.8, linestyle="--")
        ax.set_title(f"a = {shape['a']}, b = {shape['b']}: tails to 1e-100")
        ax.set_xlabel("x (cdf left of the median, sf right of it)")
    axes[0].set_ylabel("relative error against mpmath")
    axes[0].text(0.02, 5e-13 * 2, "qel's bar, 5e-13", transform=axes[0].get_yaxis_transform(), fontsize=8,
                 color="0.4")
    axes[0].legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)


def time_per_value(call, n, repeats=3):
    best = []
    for _ in range(repeats):
        start = time.perf_counter()
        call()
        best.append(time.perf_counter() - start)
    return float(np.median(best)) / n


def inputs(n):
    rng = np.random.default_rng(7)
    return rng.uniform(-4.0, 6.0, n), rng.uniform(0.0005, 0.9995, n)


def qel_times():
    """Seconds per value of each method in this process's threads."""
    import qel

    q = qel.QEL._quiet(*SPEED_SHAPE)
    out = {}
    for m in SPEED_METHODS:
        x, p = inputs(QEL_SIZE[m])
        arg = p if m in ("ppf", "isf") else x
        getattr(q, m)(arg)  # the record's table, untimed
        out[m] = time_per_value(lambda: getattr(q, m)(arg), arg.size)
    return out


def speed_data():
    from scipy import stats

    runs = {}
    for label, threads in (("1 thread", "1"), ("all threads", None)):
        env = dict(os.environ)
        env.pop("OMP_NUM_THREADS", None)
        if threads:
            env["OMP_NUM_THREADS"] = threads
        child = subprocess.run([sys.executable, os.path.abspath(__file__), "--qel-times"], env=env,
                               capture_output=True, text=True, check=True)
        runs[label] = json.loads(child.stdout.strip().splitlines()[-1])
    scipy_times = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for m in SPEED_METHODS:
            x, p = inputs(SCIPY_SIZE[m])
            arg = p if m in ("ppf", "isf") else x
            method = getattr(stats.norminvgauss, m)
            scipy_times[m] = time_per_value(lambda: method(arg, *SPEED_SHAPE), arg.size, repeats=1)
    return {"methods": SPEED_METHODS, "shape": SPEED_SHAPE, "processors": len(os.sched_getaffinity(0)),
            "date": time.strftime("%Y-%m-%d"),
            "qel 1 thread": [runs["1 thread"][m] for m in SPEED_METHODS],
            "qel all threads": [runs["all threads"][m] for m in SPEED_METHODS],
            "scipy": [scipy_times[m] for m in SPEED_METHODS]}


def draw_speed(data, path, plt):
    methods = data["methods"]
    centres = np.arange(len(methods))
    fig, ax = plt.subplots(figsize=(8, 3.6))
    bars = (("scipy", "SciPy 1.18", "C1"), ("qel 1 thread", "qel, 1 thread", "C0"),
            ("qel all threads", f"qel, all threads ({data['processors']} processors)", "C2"))
    for k, (key, label, colour) in enumerate(bars):
        ax.bar(centres + (k - 1) * 0.27, np.array(data[key]) * 1e9, width=0.27, color=colour, label=label)
    ax.set_yscale("log")
    ax.set_xticks(centres, methods)
    ax.set_ylabel("time per value, ns (log scale)")
    ax.set_title(f"a, b = {data['shape'][0]}, {data['shape'][1]}: one run of docs/figures.py, {data['date']}")
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)


def demo_data():
    """The demo's distribution and draws (examples/demo.py)."""
    import importlib.util

    import qel

    found = importlib.util.spec_from_file_location("demo", os.path.join(ROOT, "examples", "demo.py"))
    demo = importlib.util.module_from_spec(found)
    found.loader.exec_module(demo)
    dist = qel.QEL._quiet(1.5, 0.5)
    draws = dist.qel_values_from_normal_values(np.random.default_rng(2026).standard_normal(1_000_000))
    edges, heights, grid, density = demo.histogram_on_a_log_scale(dist, draws)
    return demo, dist, draws, {"edges": edges.tolist(), "heights": heights.tolist(), "grid": grid.tolist(),
                               "density": density.tolist()}


def draw_demo(demo, dist, draws, path, plt):
    fig, ax = plt.subplots(figsize=(7, 3.6))
    demo.draw_histogram(ax, dist, draws)
    ax.set_title("a = 1.5, b = 0.5: the demo's draws against the density")
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(HERE, "figures"))
    parser.add_argument("--recompute", action="store_true", help="make the mpmath references afresh")
    parser.add_argument("--qel-times", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.qel_times:
        print(json.dumps(qel_times()))
        return 0
    if args.recompute or not os.path.exists(REFERENCE):
        make_reference()

    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    os.makedirs(args.out, exist_ok=True)
    accuracy = accuracy_data()
    draw_accuracy(accuracy, os.path.join(args.out, "accuracy.png"), plt)
    speed = speed_data()
    draw_speed(speed, os.path.join(args.out, "speed.png"), plt)
    demo, dist, draws, histogram = demo_data()
    draw_demo(demo, dist, draws, os.path.join(args.out, "demo.png"), plt)
    with open(os.path.join(args.out, "figures_data.json"), "w") as f:
        json.dump({"accuracy": accuracy, "speed": speed, "demo": histogram}, f)
    for name in ("accuracy.png", "speed.png", "demo.png"):
        print(os.path.join(args.out, name))
    return 0


if __name__ == "__main__":
    sys.exit(main())
