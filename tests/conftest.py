import os
import subprocess
import sys
import textwrap
import warnings

import mpmath
import numpy as np
import pytest
from scipy import integrate, stats

from reference.nig_mpmath import density

# Reference values are computed at this precision from the exact binary values
# of the double inputs, so they carry no rounding of their own to speak of.
mpmath.mp.dps = 50

DBL_MIN = 2.2250738585072014e-308


def reference_pdf(a, b, loc, scale, x):
    """The normal-inverse Gaussian density, in mpmath."""
    return density(a, b, loc, scale, x)


def run_python(code, threads=None, check=True, quiet=None):
    """Runs `code` in a fresh interpreter (the one running the tests) and
    returns the finished process, stdout and stderr as text.  QEL_QUIET is
    unset unless `quiet` gives its value, so that the report line is there
    whatever the caller's environment says."""
    env = dict(os.environ)
    env.pop("QEL_QUIET", None)
    if quiet is not None:
        env["QEL_QUIET"] = quiet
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


def digests_with_one_and_two_threads(script):
    """The DIGEST lines `script` prints in a fresh interpreter with one and
    with two OpenMP threads."""
    digests = []
    for threads in (1, 2):
        out = run_python(script, threads=threads).stdout
        digests.append([line for line in out.splitlines() if line.startswith("DIGEST")])
    return digests


@pytest.fixture(scope="session")
def default_qel():
    import qel

    return qel.QEL()


def cutoffs(loc, scale):
    """The integration range of the cumulative distribution, as doubles, for
    parameters whose tails are light enough to keep it at 60 scales."""
    half_width = 60.0 * abs(scale)
    return loc - half_width, loc + half_width


def expected_cdf(row):
    """The cumulative probability of a stored tail row: the smaller tail
    itself, or one minus the other."""
    lower, upper = mpmath.mpf(row["lower"]), mpmath.mpf(row["upper"])
    return lower if lower <= upper else 1 - upper


def load_reference(kind):
    """Stored mpmath values (see reference/make_reference.py)."""
    import json
    import os

    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reference", "reference_values.json")
    with open(path) as f:
        return json.load(f)[kind]


def group_by_params(rows):
    groups = {}
    for row in rows:
        groups.setdefault(tuple(row["params"]), []).append(row)
    return groups


def tail_probability(params, x, upper, dps=30):
    """P(X > x) (upper) or P(X <= x), in mpmath, for x in that tail beyond
    the bulk: f(x) times the integral of f(x +- u) / f(x) over u >= 0, split
    at multiples of the tail's decay length, where the ratio is an ordinary
    number however deep x lies; beyond 64 decay lengths the ratio holds
    less than e^-64 of the integral."""
    a, b, loc, scale = params
    with mpmath.workdps(dps):
        decay = (mpmath.mpf(a) - b) / scale if upper else (mpmath.mpf(a) + b) / scale
        sign = 1 if upper else -1
        fx = density(a, b, loc, scale, x)
        ratio = lambda u: density(a, b, loc, scale, mpmath.mpf(x) + sign * u) / fx
        ends = [0] + [k / (8 * decay) for k in range(1, 9)] + [k / decay for k in (2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64)]
        return fx * mpmath.quad(ratio, ends)


def quad_tail(params, x, upper):
    """P(X > x) (upper) or P(X <= x) by a second algorithm sharing no code
    with qel: SciPy's adaptive quad of SciPy's density over x's own side,
    split at multiples of the tail's decay length from x."""
    a, b, loc, scale = params
    pdf = lambda t: stats.norminvgauss.pdf(t, a, b, loc, scale)
    length = scale / ((a - b) if upper else (a + b))
    sign = 1.0 if upper else -1.0
    ends = [x + sign * length * k for k in (0, 0.25, 1, 4, 16, 64, 256)]
    total = 0.0
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for lo, hi in zip(ends[:-1], ends[1:]):
            total += integrate.quad(pdf, min(lo, hi), max(lo, hi), epsabs=0, epsrel=2e-14, limit=200)[0]
        far = (ends[-1], np.inf) if upper else (-np.inf, ends[-1])
        total += integrate.quad(pdf, *far, epsabs=0, epsrel=2e-14, limit=200)[0]
    return total


def exact_value(method, x, a, b, loc, scale):
    """A cumulative method at x from quad_tail: each tail on its own side,
    the other one minus it."""
    params = (a, b, loc, scale)
    upper = quad_tail(params, x, upper=True)
    lower = 1 - upper if upper < 0.5 else quad_tail(params, x, upper=False)
    if upper >= 0.5:
        upper = 1 - lower
    value = upper if method in ("sf", "logsf") else lower
    return np.log(value) if method.startswith("log") else value
