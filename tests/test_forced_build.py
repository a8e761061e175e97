"""QEL_FORCE_BUILD, read when the module loads, makes the element loops take
the build it names (for bench/builds.py): the same doubles in each build
the processor runs, and an ImportError for a name it does not know or a
build the processor cannot run."""

import os
import subprocess
import sys

import pytest

import _qel_test_hooks as hooks

ORDER = ["portable", "avx2", "avx512"]
WIDEST = {"portable": "portable", "avx2_fma": "avx2", "avx512": "avx512"}[hooks.widest_loop_build()]

PROGRAM = """
import hashlib, numpy as np, qel
from qel_scipy import norminvgauss
digest = hashlib.sha256()
for a, b in [(1.5, 0.5), (0.1, 0.09), (0.5, -0.2), (20.0, 5.0)]:
    q = qel.QEL._quiet(a, b, 0.3, 1.7)
    x = np.concatenate([q.rvs(5000, random_state=1), np.linspace(-40, 40, 1001), [np.nan, np.inf, -np.inf]])
    for values in (q.pdf(x), q.logpdf(x), q.sf(x), q.cdf(x[:6000]), norminvgauss.pdf(x, np.full(x.size, a), b)):
        digest.update(np.ascontiguousarray(values).tobytes())
    digest.update(np.float64(qel.QEL._log_likelihood(x[:5000], np.ones(5000), a, b, 0.3, 1.7)).tobytes())
print(digest.hexdigest())
"""


def run(build, program=PROGRAM):
    env = dict(os.environ, QEL_FORCE_BUILD=build)
    return subprocess.run([sys.executable, "-c", program], env=env, capture_output=True, text=True, timeout=300)


def test_every_build_the_processor_runs_gives_the_same_doubles():
    runnable = ORDER[: ORDER.index(WIDEST) + 1]
    digests = {}
    for build in runnable:
        done = run(build)
        assert done.returncode == 0, done.stderr
        digests[build] = done.stdout.strip().splitlines()[-1]
    assert len(runnable) >= 1 and len(set(digests.values())) == 1, digests


@pytest.mark.skipif(WIDEST == "avx512", reason="this processor runs every build")
def test_a_build_the_processor_cannot_run_is_refused():
    done = run("avx512", "import qel")
    assert done.returncode != 0
    assert "ImportError: QEL_FORCE_BUILD=avx512 names a build this processor cannot run" in done.stderr


def test_an_unknown_build_is_refused():
    done = run("sse9", "import qel")
    assert done.returncode != 0
    assert "ImportError: QEL_FORCE_BUILD must be portable, avx2 or avx512, got 'sse9'" in done.stderr


def test_the_bench_runs():
    """bench/builds.py end to end, on a few points and one repeat (its
    figures mean nothing at this size)."""
    bench = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench", "builds.py")
    done = subprocess.run([sys.executable, bench, "--n", "2000", "--repeats", "1"], capture_output=True, text=True,
                          timeout=600)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    header = next(line for line in lines if line.startswith("shape"))
    assert "portable ns" in header and "avx2 ns" in header and "avx2 gain" in header
    assert sum("(0.1, 0.09)" in line for line in lines) >= 7
