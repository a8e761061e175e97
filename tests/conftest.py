import os
import subprocess
import sys
import textwrap

import mpmath
import pytest

from reference.nig_mpmath import density

# Reference values are computed at this precision from the exact binary values
# of the double inputs, so they carry no rounding of their own to speak of.
mpmath.mp.dps = 50

DBL_MIN = 2.2250738585072014e-308


def reference_pdf(a, b, loc, scale, x):
    """The normal-inverse Gaussian density, in mpmath."""
    return density(a, b, loc, scale, x)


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


def cutoffs(loc, scale):
    """The integration range of the cumulative distribution, as doubles."""
    half_width = 60.0 * abs(scale)
    return loc - half_width, loc + half_width


def _breakpoints(lo, hi, loc, scale):
    # Split the range where the density bends, so that mpmath's quadrature
    # sees smooth pieces.
    marks = [loc + scale * k for k in (-20, -5, -2, -1, -0.5, 0, 0.5, 1, 2, 5, 20)]
    inner = sorted(m for m in marks if lo < m < hi)
    return [mpmath.mpf(lo)] + [mpmath.mpf(m) for m in inner] + [mpmath.mpf(hi)]


def reference_cdf(a, b, loc, scale, x):
    """The cumulative distribution between the cut-offs, integrated by mpmath
    the same way round: the left tail below loc, one minus the right tail
    from loc on."""
    lower, upper = cutoffs(loc, scale)
    if x < lower:
        return mpmath.mpf(0)
    if x > upper:
        return mpmath.mpf(1)
    with mpmath.workdps(30):
        density = lambda t: reference_pdf(a, b, loc, scale, t)
        if x < loc:
            return mpmath.quad(density, _breakpoints(lower, x, loc, scale))
        return 1 - mpmath.quad(density, _breakpoints(x, upper, loc, scale))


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
