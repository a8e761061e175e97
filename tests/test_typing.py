"""mypy --strict on the companion packages and on scripts that use qel_scipy
and QEL: a correct one passes, and mistakes are caught where the types say so."""

import subprocess
import sys
import textwrap

import pytest

GOOD_USE = """
import numpy as np
import numpy.typing as npt
import qel
from qel_scipy import NormalInverseGaussian, norminvgauss

p: np.float64 = norminvgauss.cdf(0.3, 1.5, 0.5)
xs: npt.NDArray[np.float64] = norminvgauss.pdf(np.linspace(-1.0, 1.0, 5), 1.5, 0.5, loc=0.0, scale=2.0)
per_day: npt.NDArray[np.float64] = norminvgauss.ppf([0.01, 0.05], 1.5, 0.5, scale=np.array([1.0, 2.0]))
m, v = norminvgauss.stats(1.5, 0.5)
mean, var, skew, kurt = norminvgauss.stats(1.5, 0.5, moments="mvsk")
single: np.float64 = norminvgauss.stats(1.5, 0.5, moments="m")
frozen = norminvgauss(1.5, 0.5, loc=1.0)
q: np.float64 = frozen.isf(1e-9)
qs: npt.NDArray[np.float64] = frozen.sf([1.0, 2.0])
fm, fv = frozen.stats()
draw: np.float64 = frozen.rvs(random_state=np.random.SeedSequence(1))
draws: npt.NDArray[np.float64] = norminvgauss.rvs(1.5, 0.5, size=(2, 3), random_state=np.random.default_rng(1))
lo, hi = frozen.interval(0.9)
a, b, loc, scale = norminvgauss.fit(draws.ravel())
family = NormalInverseGaussian()

d = qel.QEL(1.5, 0.5)
dm, dv = d.stats()
k: float = d.stats("k")
four = d.stats("mvsk")
grid = d.rvs((3, 4), random_state=np.int64(2))
values = d.cdf(np.array([0.1, 0.2]))
shortfall: np.float64 = d.expected_shortfall(0.01)
tails: npt.NDArray[np.float64] = d.sf(np.zeros((2, 2)))
"""

BAD_USE = """
import numpy as np
import qel
from qel_scipy import norminvgauss

d = qel.QEL()
d.pdf(0.5)
d.cdf(np.float64(0.3))
m, v, s = d.stats()
norminvgauss.cdf(0.3, 1.5)
"""


def run_mypy(tmp_path, name, source):
    path = tmp_path / f"{name}.py"
    path.write_text(textwrap.dedent(source))
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
         str(path)],
        capture_output=True, text=True, timeout=600,
    ).stdout


def test_a_correct_script_type_checks(tmp_path):
    out = run_mypy(tmp_path, "good", GOOD_USE)
    assert "Success" in out, out


def test_mistakes_are_caught(tmp_path):
    out = run_mypy(tmp_path, "bad", BAD_USE)
    lines = out.splitlines()
    # The one-dimensional methods do not take scalars; stats() has two values;
    # the unbound methods need both shape parameters.
    for line in (7, 8, 9, 10):
        assert any(f"bad.py:{line}: error" in entry for entry in lines), out


@pytest.mark.parametrize("package", ["qel_scipy", "qel_multivariate"])
def test_the_package_itself_type_checks(package, tmp_path):
    out = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
         "-p", package],
        capture_output=True, text=True, timeout=600, cwd=tmp_path,
    ).stdout
    assert "Success" in out, out
