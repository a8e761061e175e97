"""Instructions per element of qel's methods, counted by valgrind's callgrind:
a measure of cost that other processes on the machine do not disturb, for
comparing builds where wall-clock times are noise.

    .venv/bin/python bench/instructions.py [--python PATH] [METHOD A,B ...]

Each figure is the difference of two runs of one interpreter, over n and
over 0 elements after a first call on one element (which builds what the
record builds on first need), divided by n; one thread (OMP_NUM_THREADS=1).
With no arguments: pdf, logpdf, cdf and ppf at four shapes.  --python runs
another build's interpreter (e.g. /work/main/.venv/bin/python) for a
before/after comparison.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

DRIVER = r"""
import os, sys
import numpy as np
sys.stdout.flush(); saved = os.dup(1); os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
import qel
os.dup2(saved, 1)
method, a, b, n, first = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
q = qel.QEL(a, b, 0.0, 1.0)
g = ((a - b) * (a + b)) ** 0.5
m, sd = b / g, a / g**1.5
rng = np.random.default_rng(3)
if method in ("ppf", "isf"):
    x = rng.uniform(0.0005, 0.9995, max(n, first))
else:
    x = rng.uniform(m - 4 * sd, m + 4 * sd, max(n, first))
getattr(q, method)(x[:first])
if n:
    getattr(q, method)(x)
"""

SHAPES = [(1.5, 0.5), (0.1, 0.09), (20.0, 5.0), (2.067, -0.3)]
METHODS = ["pdf", "logpdf", "cdf", "ppf"]


def instructions(python, method, a, b, n, first):
    with tempfile.TemporaryDirectory() as tmp:
        driver = os.path.join(tmp, "driver.py")
        with open(driver, "w") as f:
            f.write(DRIVER)
        env = dict(os.environ, OMP_NUM_THREADS="1")
        run = subprocess.run(
            ["valgrind", "--tool=callgrind", f"--callgrind-out-file={tmp}/out", python, driver, method, str(a),
             str(b), str(n), str(first)],
            capture_output=True, text=True, env=env, check=True)
        return int(re.search(r"Collected : (\d+)", run.stderr).group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--python", default=sys.executable)
    parser.add_argument("-n", type=int, default=20000)
    parser.add_argument("--first", type=int, default=1,
                        help="elements of the first call (default 1: a record that has answered one value)")
    parser.add_argument("cases", nargs="*", help="METHOD:A,B, e.g. pdf:1.5,0.5")
    args = parser.parse_args()
    cases = [(m, a, b) for m in METHODS for a, b in SHAPES]
    if args.cases:
        cases = [(c.split(":")[0], *map(float, c.split(":")[1].split(","))) for c in args.cases]
    for method, a, b in cases:
        base = instructions(args.python, method, a, b, 0, args.first)
        full = instructions(args.python, method, a, b, args.n, args.first)
        print(f"{method:8s} ({a:g}, {b:g}): {(full - base) / args.n:10.1f} instructions per element", flush=True)


if __name__ == "__main__":
    main()
