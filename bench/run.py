"""qel against scipy.stats.norminvgauss, on the same inputs in one run.

    .venv/bin/python bench/run.py [--repeats N] [--json PATH]

Prints a table of per-element times (medians over N repeats), speed ratios
and the accuracy of each side against mpmath on a subsample, and writes the
same as JSON (default bench/results/latest.json) for comparing runs.
Absolute times on a shared machine are noise; the ratios, measured in the
same process on the same inputs, are what to read.
"""

import argparse
import contextlib
import json
import math
import os
import platform
import subprocess
import sys
import time

import numpy as np
from timing import median_time, quiet_stdout

import qel

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PARAMS = (1.5, 0.5, 0.0, 1.0)


def new_qel(**kwargs):
    with quiet_stdout():
        return qel.QEL(*PARAMS, **kwargs)


def garch_series():
    """S&P 500 residuals and conditional variances of a GARCH(1,1), the
    series both GARCH likelihoods are timed on (arch ships the returns)."""
    from arch.data import sp500
    from arch.univariate import GARCH, ConstantMean

    returns = 100 * sp500.load()["Adj Close"].pct_change().dropna()
    fitted = ConstantMean(returns, volatility=GARCH(1, 0, 1)).fit(disp="off")
    return fitted.resid.to_numpy(), fitted.conditional_volatility.to_numpy() ** 2


def inputs():
    from scipy import stats

    rng = np.random.default_rng(20261214)
    resids, sigma2 = garch_series()
    return {
        "q_es": rng.uniform(1e-4, 0.5, 10**3),
        "garch_resids": resids,
        "garch_sigma2": sigma2,
        "x_pdf": rng.uniform(-4.0, 6.0, 10**6),
        "x_cdf": rng.uniform(-4.0, 6.0, 10**4),
        "p_ppf": rng.uniform(0.0005, 0.9995, 10**3),
        "p_team": rng.uniform(0.0005, 0.9995, 10**5),
        "v_map": rng.standard_normal(10**7),
        # A sample of the distribution for the fits, drawn by SciPy.
        "sample": stats.norminvgauss(*PARAMS[:2]).rvs(size=10**6, random_state=np.random.default_rng(5)),
    }


# Shape parameters of the GARCH likelihoods, near their S&P 500 estimates.
NIG_SHAPE = np.array([2.07, -0.14])
T_SHAPE = np.array([6.6])


def measure_qel(data, repeats):
    """Per-element (or per-build) seconds of each qel method."""
    import qel_arch

    nig = qel_arch.NormalInverseGaussian()
    q = new_qel()
    q.qel_values_from_normal_values(np.empty(0))
    return {
        "pdf": median_time(lambda: q.pdf(data["x_pdf"]), repeats) / data["x_pdf"].size,
        "cdf": median_time(lambda: q.cdf(data["x_cdf"]), repeats) / data["x_cdf"].size,
        "ppf": median_time(lambda: q.ppf(data["p_ppf"]), repeats) / data["p_ppf"].size,
        "map": median_time(lambda: q.qel_values_from_normal_values(data["v_map"]), repeats) / data["v_map"].size,
        "build": median_time(lambda fresh: fresh.qel_values_from_normal_values(np.empty(0)), repeats, setup=new_qel),
        "logpdf": median_time(lambda: q.logpdf(data["x_pdf"]), repeats) / data["x_pdf"].size,
        "sf": median_time(lambda: q.sf(data["x_cdf"]), repeats) / data["x_cdf"].size,
        "logcdf": median_time(lambda: q.logcdf(data["x_cdf"]), repeats) / data["x_cdf"].size,
        "logsf": median_time(lambda: q.logsf(data["x_cdf"]), repeats) / data["x_cdf"].size,
        "isf": median_time(lambda: q.isf(data["p_ppf"]), repeats) / data["p_ppf"].size,
        # For the thread scaling: calls large enough for a team to pay,
        # where the ones above stay on one or two threads by design.
        "cdf_team": median_time(lambda: q.cdf(data["x_pdf"]), repeats) / data["x_pdf"].size,
        "ppf_team": median_time(lambda: q.ppf(data["p_team"]), repeats) / data["p_team"].size,
        "rvs": median_time(lambda: q.rvs(10**6, random_state=np.random.default_rng(1)), repeats) / 10**6,
        "fit_1e4": median_time(lambda: qel.QEL.fit(data["sample"][: 10**4]), repeats),
        "fit_1e5": median_time(lambda: qel.QEL.fit(data["sample"][: 10**5]), repeats),
        "fit_1e6": median_time(lambda: qel.QEL.fit(data["sample"]), max(1, repeats // 2)),
        "es": median_time(lambda: q.expected_shortfall(data["q_es"]), repeats) / data["q_es"].size,
        "garch_ll": median_time(lambda: nig.loglikelihood(NIG_SHAPE, data["garch_resids"], data["garch_sigma2"]),
                                repeats * 20),
    }


def measure_peer(data, repeats):
    import warnings

    from scipy import stats
    from scipy.stats import sampling

    warnings.simplefilter("ignore", RuntimeWarning)
    peer = stats.norminvgauss(*PARAMS[:2], loc=PARAMS[2], scale=PARAMS[3])
    x_cdf = data["x_cdf"][:200]
    p_ppf = data["p_ppf"][:10]
    v_small = data["v_map"][:10]
    v_pinv = data["v_map"][: 10**6]
    pinv = sampling.NumericalInversePolynomial(peer, random_state=1)
    v_floor = data["v_map"]
    es_bounds = peer.ppf(data["q_es"][:3])
    from arch.univariate import StudentsT

    t = StudentsT()
    return {
        "pdf": median_time(lambda: peer.pdf(data["x_pdf"]), repeats) / data["x_pdf"].size,
        "cdf": median_time(lambda: peer.cdf(x_cdf), repeats) / x_cdf.size,
        "ppf": median_time(lambda: peer.ppf(p_ppf), repeats) / p_ppf.size,
        "map_scipy": median_time(lambda: peer.ppf(stats.norm.cdf(v_small)), repeats) / v_small.size,
        "map_pinv": median_time(lambda: pinv.ppf(stats.norm.cdf(v_pinv)), repeats) / v_pinv.size,
        "pinv_setup": median_time(lambda: sampling.NumericalInversePolynomial(peer, random_state=1), repeats),
        "floor": median_time(lambda: np.add(v_floor, 1.0), repeats) / v_floor.size,
        "logpdf": median_time(lambda: peer.logpdf(data["x_pdf"]), repeats) / data["x_pdf"].size,
        "sf": median_time(lambda: peer.sf(x_cdf), repeats) / x_cdf.size,
        "logcdf": median_time(lambda: peer.logcdf(x_cdf), repeats) / x_cdf.size,
        "logsf": median_time(lambda: peer.logsf(x_cdf), repeats) / x_cdf.size,
        "isf": median_time(lambda: peer.isf(p_ppf), repeats) / p_ppf.size,
        "rvs": median_time(lambda: peer.rvs(size=10**6, random_state=np.random.default_rng(1)), repeats) / 10**6,
        "fit_1e4": median_time(lambda: stats.norminvgauss.fit(data["sample"][: 10**4]), min(repeats, 3)),
        "fit_1e5": median_time(lambda: stats.norminvgauss.fit(data["sample"][: 10**5]), 1),
        "es": median_time(lambda: [peer.expect(lambda x: x, lb=-np.inf, ub=v, conditional=True) for v in es_bounds],
                          min(repeats, 3)) / es_bounds.size,
        "garch_ll": median_time(lambda: t.loglikelihood(T_SHAPE, data["garch_resids"], data["garch_sigma2"]),
                                repeats * 20),
    }, peer, pinv


# cdf and ppf over a table of shapes, from the defaults to heavy tails and
# near-Gaussian ones, loc 0 and scale 1.
SETS = [(1.5, 0.5), (0.5, 0.2), (20.0, 5.0), (1.0, 0.99), (200.0, 0.0), (1000.0, 999.0)]


def set_inputs(a, b):
    """Points over the mean +- 4 standard deviations, and probabilities."""
    g = math.sqrt((a - b) * (a + b))
    mean, sd = b / g, a / g**1.5
    rng = np.random.default_rng(7)
    # 10^4 of each: records that answer that many values a call, where a
    # second thread pays for ppf too.
    return rng.uniform(mean - 4 * sd, mean + 4 * sd, 10**4), rng.uniform(0.0005, 0.9995, 10**4)


def measure_sets_qel(repeats):
    out = {}
    for a, b in SETS:
        x, p = set_inputs(a, b)
        with quiet_stdout():
            q = qel.QEL(a, b)
        q.cdf(x[:1])
        out[f"{a},{b}"] = {
            "cdf": median_time(lambda: q.cdf(x), repeats) / x.size,
            "ppf": median_time(lambda: q.ppf(p), repeats) / p.size,
            "sf": median_time(lambda: q.sf(x), repeats) / x.size,
            "isf": median_time(lambda: q.isf(p), repeats) / p.size,
        }
    return out


def measure_sets_peer(repeats):
    import warnings

    from scipy import stats

    warnings.simplefilter("ignore")
    out = {}
    for a, b in SETS:
        x, p = set_inputs(a, b)
        peer = stats.norminvgauss(a, b)
        out[f"{a},{b}"] = {
            "cdf": median_time(lambda: peer.cdf(x[:50]), min(repeats, 3)) / 50,
            "ppf": median_time(lambda: peer.ppf(p[:5]), 1) / 5,
        }
    return out


def measure_threads(repeats):
    """qel alone in child processes with 1 and with 2 OpenMP threads."""
    out = {}
    for threads in (1, 2):
        env = dict(os.environ, OMP_NUM_THREADS=str(threads))
        child = subprocess.run(
            [sys.executable, os.path.abspath(__file__), "--qel-only", "--repeats", str(repeats)],
            env=env, capture_output=True, text=True, check=True,
        )
        out[threads] = json.loads(child.stdout.strip().splitlines()[-1])
    return out


def accuracy(data, q, peer, pinv):
    """Largest error of each side against mpmath on the same points: the
    density relative, the others absolute, on stored mpmath references
    (tests/reference) for the cumulative distribution, quantile and map."""
    import mpmath
    from scipy import stats

    sys.path.insert(0, os.path.join(ROOT, "tests", "reference"))
    from nig_mpmath import density

    mpmath.mp.dps = 40
    xs = data["x_pdf"][:: 10**6 // 40]

    refs = [density(*PARAMS, x) for x in xs]
    rel = lambda got: max(float(abs(g / r - 1)) for g, r in zip(got, refs))
    result = {"pdf": (rel(q.pdf(xs)), rel(peer.pdf(xs)))}

    with open(os.path.join(ROOT, "tests", "reference", "reference_values.json")) as f:
        table = json.load(f)
    pick = lambda kind: [row for row in table[kind] if tuple(row["params"]) == PARAMS]
    worst = lambda got, rows, key: max(float(abs(mpmath.mpf(g) - mpmath.mpf(r[key]))) for g, r in zip(got, rows))

    rows = pick("tails")
    for r in rows:
        lower, upper = mpmath.mpf(r["lower"]), mpmath.mpf(r["upper"])
        r["cdf"] = lower if lower <= upper else 1 - upper
    x = np.array([r["x"] for r in rows])
    result["cdf"] = (worst(q.cdf(x), rows, "cdf"), worst(peer.cdf(x), rows, "cdf"))
    rows = [r for r in pick("ppf") if 1e-4 <= r["p"] <= 0.9999]
    p = np.array([r["p"] for r in rows])
    result["ppf"] = (worst(q.ppf(p), rows, "ppf"), worst(peer.ppf(p), rows, "ppf"))
    rows = pick("map")
    v = np.array([r["v"] for r in rows])
    u = stats.norm.cdf(v)
    result["map_scipy"] = (None, worst(peer.ppf(u), rows, "ppf"))
    result["map_pinv"] = (worst(q.qel_values_from_normal_values(v), rows, "ppf"), worst(pinv.ppf(u), rows, "ppf"))

    # Expected shortfall, relative, on the stored mpmath values for q from
    # 1e-10 to 0.5 (tests/reference/make_risk_reference.py).
    with open(os.path.join(ROOT, "tests", "reference", "risk_reference.json")) as f:
        rows = [r for r in json.load(f)["expected_shortfall"] if tuple(r["params"]) == PARAMS]
    levels = np.array([r["q"] for r in rows])
    relative = lambda got: max(float(abs(mpmath.mpf(g) / mpmath.mpf(r["value"]) - 1)) for g, r in zip(got, rows))
    theirs = [peer.expect(lambda x: x, lb=-np.inf, ub=peer.ppf(level), conditional=True) for level in levels]
    result["es"] = (relative(q.expected_shortfall(levels)), relative(theirs))
    return result


def machine():
    model = "unknown"
    with contextlib.suppress(OSError):
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), model)
    import scipy

    return {
        "cpu": model,
        "cores": os.cpu_count(),
        "python": platform.python_version(),
        "numpy": np.__version__,
        "scipy": scipy.__version__,
        "platform": platform.platform(),
    }


def fmt_time(seconds):
    for unit, factor in (("s", 1), ("ms", 1e-3), ("us", 1e-6), ("ns", 1e-9)):
        if seconds >= factor:
            return f"{seconds / factor:7.3g} {unit}"
    return f"{seconds / 1e-9:7.3g} ns"


def fmt_err(value):
    return "-" if value is None else f"{value:.1e}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--json", default=os.path.join(HERE, "results", "latest.json"))
    parser.add_argument("--qel-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    data = inputs()
    if args.qel_only:
        print(json.dumps({**measure_qel(data, args.repeats), "sets": measure_sets_qel(args.repeats)}))
        return 0

    ours = measure_qel(data, args.repeats)
    theirs, peer, pinv = measure_peer(data, args.repeats)
    threads = measure_threads(args.repeats)
    errors = accuracy(data, new_qel(), peer, pinv)
    peer_sets = measure_sets_peer(args.repeats)

    rows = [
        # name, qel key, peer key, peer label, target ratio, what is timed
        ("pdf", "pdf", "pdf", "norminvgauss.pdf", 10, "per element, 1e6 points"),
        ("cdf", "cdf", "cdf", "norminvgauss.cdf", 150, "per element, 1e4 points (peer 200)"),
        ("ppf", "ppf", "ppf", "norminvgauss.ppf", 400, "per element, 1e3 points (peer 10)"),
        ("map", "map", "map_scipy", "ppf(norm.cdf(v))", None, "per element, 1e7 draws (peer 10)"),
        ("map", "map", "map_pinv", "PINV ppf(norm.cdf(v))", 20, "per element, 1e7 draws (peer 1e6)"),
        ("map", "map", "floor", "np.add (memory floor)", 1 / 3, "per element, 1e7 values"),
        ("spline build", "build", "pinv_setup", "PINV set-up", 10, "per object, 200 knots"),
        ("logpdf", "logpdf", "logpdf", "norminvgauss.logpdf", 10, "per element, 1e6 points"),
        ("sf", "sf", "sf", "norminvgauss.sf", 100, "per element, 1e4 points (peer 200)"),
        ("logcdf", "logcdf", "logcdf", "norminvgauss.logcdf", 100, "per element, 1e4 points (peer 200)"),
        ("logsf", "logsf", "logsf", "norminvgauss.logsf", 100, "per element, 1e4 points (peer 200)"),
        ("isf", "isf", "isf", "norminvgauss.isf", 300, "per element, 1e3 points (peer 10)"),
        ("rvs", "rvs", "rvs", "norminvgauss.rvs", 3, "per draw, 1e6 draws"),
        ("fit", "fit_1e4", "fit_1e4", "norminvgauss.fit", 10, "per fit, 1e4 points"),
        ("fit", "fit_1e5", "fit_1e5", "norminvgauss.fit", 10, "per fit, 1e5 points"),
        ("fit", "fit_1e6", None, "-", None, "per fit, 1e6 points"),
        ("expected_shortfall", "es", "es", "norminvgauss.expect(conditional=True)", 100,
         "per value, 1e3 levels (peer 3, its ppf untimed)"),
        ("GARCH likelihood", "garch_ll", "garch_ll", "arch StudentsT.loglikelihood", None,
         "per call, S&P 500 GARCH(1,1), 5030 days"),
    ]
    table = []
    for name, ours_key, peer_key, label, target, what in rows:
        if peer_key is None:
            table.append({"method": name, "peer": label, "timed": what, "qel_seconds": ours[ours_key],
                          "peer_seconds": None, "ratio": None, "target": None, "met": None,
                          "qel_error": None, "peer_error": None})
            continue
        ratio = theirs[peer_key] / ours[ours_key]
        err = errors.get(peer_key, errors.get(ours_key, (None, None)))
        if peer_key == "floor":
            err = (None, None)
        table.append({
            "method": name, "peer": label, "timed": what,
            "qel_seconds": ours[ours_key], "peer_seconds": theirs[peer_key],
            "ratio": ratio, "target": target, "met": None if target is None else ratio >= target,
            "qel_error": err[0], "peer_error": err[1],
        })
    scaling = []
    for key, name in (("pdf", "pdf, 10^6 values"), ("cdf_team", "cdf, 10^6 values"),
                      ("ppf_team", "ppf, 10^5 values"), ("map", "map, 10^7 values"), ("build", "spline build")):
        one, two = threads[1][key], threads[2][key]
        target = 1.7 if key in ("cdf_team", "ppf_team", "build") else None
        scaling.append({"method": name, "one_thread": one, "two_threads": two, "speedup": one / two,
                        "target": target, "met": None if target is None else one / two >= target})

    info = machine()
    print(f"qel against scipy.stats.norminvgauss{PARAMS}, medians of {args.repeats} runs")
    print(f"machine: {info['cpu']}, {info['cores']} cores; Python {info['python']}, "
          f"NumPy {info['numpy']}, SciPy {info['scipy']}")
    print()
    print("| method | peer | qel | peer time | ratio | target | qel error | peer error |")
    print("|---|---|---|---|---|---|---|---|")
    for r in table:
        target = "-" if r["target"] is None else (f">= {r['target']:g}x" if r["target"] >= 1 else f"within {1 / r['target']:g}x")
        mark = "" if r["met"] is None else (" ok" if r["met"] else " MISSED")
        peer_time = "-" if r["peer_seconds"] is None else fmt_time(r["peer_seconds"])
        ratio = "-" if r["ratio"] is None else f"{r['ratio']:.3g}x"
        print(f"| {r['method']} | {r['peer']} | {fmt_time(r['qel_seconds'])} | {peer_time} | "
              f"{ratio} | {target}{mark} | {fmt_err(r['qel_error'])} | {fmt_err(r['peer_error'])} |")
    print()
    print("errors: pdf and expected_shortfall relative (the latter over q from 1e-10 to 0.5); the others absolute,")
    print("on stored mpmath values")
    print()
    print("| method | 1 thread | 2 threads | speedup | target |")
    print("|---|---|---|---|---|")
    for r in scaling:
        target = "-" if r["target"] is None else f">= {r['target']:g}x" + (" ok" if r["met"] else " MISSED")
        print(f"| {r['method']} | {fmt_time(r['one_thread'])} | {fmt_time(r['two_threads'])} | {r['speedup']:.2f}x | {target} |")

    print()
    print("cdf and ppf by shape (loc 0, scale 1): qel per element with 1 and 2 threads, SciPy per element,")
    print("and the ratios; sf and isf with 1 thread")
    print()
    print("| a, b | cdf 1 thread | cdf 2 threads | SciPy cdf | ratio 1 / 2 threads | ppf 1 thread | ppf 2 threads "
          "| SciPy ppf | ratio 1 / 2 threads | sf 1 thread | isf 1 thread |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    sets = []
    for a, b in SETS:
        key = f"{a},{b}"
        one, two, peer_set = threads[1]["sets"][key], threads[2]["sets"][key], peer_sets[key]
        row = {"a": a, "b": b, "one_thread": one, "two_threads": two, "peer": peer_set}
        sets.append(row)
        print(f"| {a:g}, {b:g} | {fmt_time(one['cdf'])} | {fmt_time(two['cdf'])} | {fmt_time(peer_set['cdf'])} | "
              f"{peer_set['cdf'] / one['cdf']:.0f}x / {peer_set['cdf'] / two['cdf']:.0f}x | "
              f"{fmt_time(one['ppf'])} | {fmt_time(two['ppf'])} | {fmt_time(peer_set['ppf'])} | "
              f"{peer_set['ppf'] / one['ppf']:.0f}x / {peer_set['ppf'] / two['ppf']:.0f}x | "
              f"{fmt_time(one['sf'])} | {fmt_time(one['isf'])} |")

    os.makedirs(os.path.dirname(os.path.abspath(args.json)), exist_ok=True)
    with open(args.json, "w") as f:
        json.dump({"machine": info, "params": PARAMS, "repeats": args.repeats, "comparison": table,
                   "threads": scaling, "qel": ours, "peer": theirs, "sets": sets}, f, indent=1)
    print()
    print(f"written to {args.json}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
