"""Per-element cost of the element loops in each of their builds (portable:
SSE2 pairs, eight lanes; AVX2 with hardware fma: sixteen lanes; AVX-512:
thirty-two lanes and the partition by AVX-512's compress), at one thread,
and the gain of each over the portable build.

    .venv/bin/python bench/builds.py [--repeats N] [--n N]

Each build runs in a child process started with QEL_FORCE_BUILD set to its
name and OMP_NUM_THREADS=1; a build the processor cannot run is reported as
such (the module refuses to load under it).  The values are the same
doubles in every build: only the time changes.  The shapes include a < 1,
where pdf and logpdf split each run of 512 points by side of a s = 1 (the
partition), with points drawn from the distribution (both sides) and all on
one side.  Run it on an idle machine: the times are wall-clock medians.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

BUILDS = ["portable", "avx2", "avx512"]
SHAPES = [(1.5, 0.5), (20.0, 5.0), (0.5, 0.2), (0.1, 0.09)]
METHODS = ["pdf", "logpdf", "cdf", "log-likelihood sum", "pdf per element"]


def child(n, repeats):
    """Times in the current process, as JSON on stdout: {shape: {method: ns}}."""
    import contextlib

    import numpy as np

    with contextlib.redirect_stdout(sys.stderr):
        import qel
        from qel_scipy import norminvgauss

    def median_ns(fn, count):
        fn()  # tables, spline and caches built before the clock
        times = []
        for _ in range(repeats):
            start = time.perf_counter()
            fn()
            times.append(time.perf_counter() - start)
        return 1e9 * statistics.median(times) / count

    out = {}
    for a, b in SHAPES:
        q = qel.QEL._quiet(a, b, 0.0, 1.0)
        both_sides = q.rvs(n, random_state=1)
        one_side = np.abs(both_sides) + 1.0 / a if a < 1 else None
        variance = np.ones(n)
        a_each = np.full(n, a)
        row = {
            "pdf": median_ns(lambda: q.pdf(both_sides), n),
            "logpdf": median_ns(lambda: q.logpdf(both_sides), n),
            "cdf": median_ns(lambda: q.cdf(both_sides), n),
            "log-likelihood sum": median_ns(lambda: qel.QEL._log_likelihood(both_sides, variance, a, b, 0.0, 1.0), n),
            "pdf per element": median_ns(lambda: norminvgauss.pdf(both_sides, a_each, b), n),
        }
        if one_side is not None:
            row["pdf, one side"] = median_ns(lambda: q.pdf(one_side), n)
            row["logpdf, one side"] = median_ns(lambda: q.logpdf(one_side), n)
        out[f"({a}, {b})"] = row
    json.dump(out, sys.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repeats", type=int, default=9)
    parser.add_argument("--n", type=int, default=200_000)
    parser.add_argument("--child", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.n, args.repeats)
        return
    results = {}
    for build in BUILDS:
        env = dict(os.environ, QEL_FORCE_BUILD=build, OMP_NUM_THREADS="1")
        run = subprocess.run([sys.executable, __file__, "--child", "--n", str(args.n), "--repeats", str(args.repeats)],
                             env=env, capture_output=True, text=True)
        if run.returncode != 0:
            if "cannot run" in run.stderr:
                print(f"{build}: this processor cannot run it")
                continue
            sys.stderr.write(run.stderr)
            raise SystemExit(f"{build}: the child failed")
        results[build] = json.loads(run.stdout)
    builds = list(results)
    header = ["shape", "method"] + [f"{b} ns" for b in builds] + [f"{b} gain" for b in builds[1:]]
    rows = []
    for shape, methods in results["portable"].items():
        for method, base in methods.items():
            times = [results[b][shape][method] for b in builds]
            rows.append([shape, method] + [f"{t:.2f}" for t in times] + [f"{base / t:.2f}x" for t in times[1:]])
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    for r in [header] + rows:
        print(" | ".join(str(c).ljust(w) for c, w in zip(r, widths)))


if __name__ == "__main__":
    main()
