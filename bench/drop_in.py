"""qel_scipy.norminvgauss against scipy.stats.norminvgauss, on the same
inputs in one run, and the cost of a record.

    .venv/bin/python bench/drop_in.py [--repeats N]

Prints, for cdf and ppf: scalar parameters; per-element loc and scale; 100
distinct (a, b) pairs among 10^5 points; 10^4 distinct pairs among 10^5
points and 10^4 pairs one point each; make_distribution's family against
SciPy's own on 10^5 points. Then the drop-in against the QEL method it
wraps on 10^6 points, the overhead of one call on a scalar, and the cost of
a record (a new (a, b) pair's first cumulative probability). SciPy is timed
on a subsample (its time is per element); the ratios are per element.
Absolute times on a shared machine are noise; read the ratios.
"""

import argparse
import os
import statistics
import sys
import time
import warnings

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from run import quiet_stdout  # noqa: E402

import qel  # noqa: E402
import qel_scipy  # noqa: E402

OURS = qel_scipy.norminvgauss


def per_element(fn, n, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times) / n


def fresh_pairs(rng, count):
    """Pairs no earlier call has seen, so that every record is built anew."""
    a = rng.uniform(0.5, 5.0, count) + rng.uniform(0, 1e-9)
    return a, a * rng.uniform(-0.9, 0.9, count)


def spread(pairs, pick):
    """Each point's pair: the same pick for a and for b."""
    a, b = pairs
    return a[pick], b[pick]


def scenarios(rng, n=10**5):
    x = rng.uniform(-3, 3, n)
    p = rng.uniform(0.001, 0.999, n)
    loc = rng.normal(size=n)
    scale = rng.uniform(0.5, 2.0, n)
    pa, pb = fresh_pairs(rng, 100)
    pick = rng.integers(0, 100, n)
    return {
        "scalar parameters": lambda: (x, p, 1.5, 0.5, 0.0, 1.0),
        "per-element loc and scale": lambda: (x, p, 1.5, 0.5, loc, scale),
        "100 pairs among 1e5 points": lambda: (x, p, pa[pick], pb[pick], 0.0, 1.0),
        "1e4 pairs among 1e5 points": lambda: (x, p, *spread(fresh_pairs(rng, 10**4), rng.integers(0, 10**4, n)),
                                               0.0, 1.0),
        "1e4 pairs, one point each": lambda: (x[: 10**4], p[: 10**4], *fresh_pairs(rng, 10**4), 0.0, 1.0),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    from scipy import stats

    warnings.simplefilter("ignore")
    rng = np.random.default_rng(2027)
    print("| case | method | qel_scipy | SciPy | ratio |")
    print("|---|---|---|---|---|")
    for name, make in scenarios(rng).items():
        for method, peer_n in (("cdf", 200), ("ppf", 10)):
            # Each repeat of a case with fresh pairs builds its records anew.
            inputs = [make() for _ in range(args.repeats)]
            runs = iter(inputs)

            def ours():
                x, p, a, b, loc, scale = next(runs)
                getattr(OURS, method)(x if method == "cdf" else p, a, b, loc, scale)

            x, p, a, b, loc, scale = inputs[0]
            n = x.size
            mine = per_element(ours, n, args.repeats)
            cut = lambda v: v[:peer_n] if np.ndim(v) else v
            theirs = per_element(lambda: getattr(stats.norminvgauss, method)(
                cut(x if method == "cdf" else p), cut(a), cut(b), cut(loc), cut(scale)), peer_n, 1)
            print(f"| {name} | {method} | {mine * 1e6:.3g} us | {theirs * 1e6:.3g} us | {theirs / mine:.0f}x |")

    # make_distribution: qel's family against SciPy's own, 1e5 points.
    family = stats.make_distribution(qel_scipy.NormalInverseGaussian())(a=1.5, b=0.5)
    peer_family = stats.make_distribution(stats.norminvgauss)(a=1.5, b=0.5)
    x = rng.uniform(-3, 3, 10**5)
    p = rng.uniform(0.001, 0.999, 10**5)
    for method, points, peer_n in (("cdf", x, 100), ("icdf", p, 10)):
        mine = per_element(lambda: getattr(family, method)(points), points.size, args.repeats)
        theirs = per_element(lambda: getattr(peer_family, method)(points[:peer_n]), peer_n, 1)
        print(f"| make_distribution, 1e5 points | {method} | {mine * 1e6:.3g} us | {theirs * 1e6:.3g} us | "
              f"{theirs / mine:.0f}x |")

    print()
    print("| method, 1e6 points (cdf-like 1e5), scalar parameters | qel_scipy | QEL | qel_scipy / QEL |")
    print("|---|---|---|---|")
    with quiet_stdout():
        q = qel.QEL(1.5, 0.5)
    big = rng.uniform(-4, 6, 10**6)
    probs = rng.uniform(0.001, 0.999, 10**5)
    for method in ("pdf", "logpdf", "cdf", "logcdf", "sf", "logsf", "ppf", "isf"):
        data = big if method in ("pdf", "logpdf") else (probs if method in ("ppf", "isf") else big[: 10**5])
        getattr(q, method)(data[:10])
        pairs = [(per_element(lambda: getattr(OURS, method)(data, 1.5, 0.5), data.size, args.repeats),
                  per_element(lambda: getattr(q, method)(data), data.size, args.repeats)) for _ in range(2)]
        mine, theirs = min(pr[0] for pr in pairs), min(pr[1] for pr in pairs)
        print(f"| {method} | {mine * 1e9:.3g} ns | {theirs * 1e9:.3g} ns | {mine / theirs:.3f} |")
    draws = per_element(lambda: OURS.rvs(1.5, 0.5, size=10**6, random_state=1), 10**6, args.repeats)
    own = per_element(lambda: q.rvs(10**6, random_state=1), 10**6, args.repeats)
    print(f"| rvs | {draws * 1e9:.3g} ns | {own * 1e9:.3g} ns | {draws / own:.3f} |")

    print()
    print("| one call on a scalar | qel_scipy | SciPy |")
    print("|---|---|---|")
    for method, arg in (("pdf", 0.3), ("cdf", 0.3), ("ppf", 0.3)):
        getattr(OURS, method)(arg, 1.5, 0.5)
        mine = per_element(lambda: [getattr(OURS, method)(arg, 1.5, 0.5) for _ in range(10**4)], 10**4, args.repeats)
        theirs = per_element(lambda: [getattr(stats.norminvgauss, method)(arg, 1.5, 0.5) for _ in range(20)], 20, 1)
        print(f"| {method} | {mine * 1e6:.3g} us | {theirs * 1e6:.3g} us |")
    mean = per_element(lambda: [OURS.mean(1.5, 0.5) for _ in range(10**4)], 10**4, args.repeats)
    print(f"| mean (no numerical work: the call itself) | {mean * 1e6:.3g} us | - |")

    print()
    a, b = fresh_pairs(rng, 2000)
    first = per_element(lambda: OURS.cdf(np.zeros(2000), a, b), 2000, 1)
    again = per_element(lambda: OURS.cdf(np.zeros(2000), a, b), 2000, 1)
    print(f"cost of a record: a new pair's first cdf {first * 1e6:.3g} us, the same call again "
          f"(records gone from the cache of 256) {again * 1e6:.3g} us; a density costs about 20 ns")
    return 0


if __name__ == "__main__":
    sys.exit(main())
