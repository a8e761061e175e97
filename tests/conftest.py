import os
import subprocess
import sys
import textwrap

import mpmath
import pytest

# Reference values are computed at this precision from the exact binary values
# of the double inputs, so they carry no rounding of their own to speak of.
mpmath.mp.dps = 50

DBL_MIN = 2.2250738585072014e-308


def reference_pdf(a, b, loc, scale, x):
    """The normal-inverse Gaussian density, in mpmath."""
    a, b, loc, scale, x = (mpmath.mpf(v) for v in (a, b, loc, scale, x))
    y = (x - loc) / scale
    s = mpmath.sqrt(1 + y * y)
    gamma = mpmath.sqrt(a * a - b * b)
    return a * mpmath.besselk(1, a * s) / (mpmath.pi * s) * mpmath.exp(gamma + b * y) / scale


def run_python(code, threads=None, check=True):
    """Runs `code` in a fresh interpreter (the one running the tests) and
    returns the finished process, stdout and stderr as text."""
    env = dict(os.environ)
    if threads is not None:
        env["OMP_NUM_THREADS"] = str(threads)
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=env,
        timeout=600,
    )
    if check and result.returncode != 0:
        raise AssertionError(f"child failed ({result.returncode}):\n{result.stderr}")
    return result


@pytest.fixture(scope="session")
def default_qel():
    import qel

    return qel.QEL()
