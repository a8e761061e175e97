"""The examples where their optional packages are not installed: the demo
still prints its tables and says why there is no plot, the Dask example
says what to install."""

import os
import subprocess
import sys

import pytest

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "examples")


def run_example_without(script, missing, cwd):
    """Runs an example as a script in a fresh interpreter in which importing
    any of the `missing` packages fails, as it does where they are not
    installed."""
    path = os.path.join(EXAMPLES, script)
    code = "import runpy, sys\n"
    code += "".join(f"sys.modules[{name!r}] = None\n" for name in missing)
    code += f"sys.argv = [{path!r}]\nrunpy.run_path({path!r}, run_name='__main__')\n"
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=cwd, timeout=300)


@pytest.mark.parametrize(
    "script, missing, returncode, stdout_has, stderr_has",
    [
        ("demo.py", ["matplotlib"], 0,
         ["Normal-inverse Gaussian with a=1.5", "excess kurtosis",
          "No plot: matplotlib is not installed (pip install matplotlib, or pip install '.[demo]' in the repository)."],
         []),
        ("dask_map.py", ["dask", "distributed"], 1, [],
         ["This example needs dask and distributed (pip install 'dask[array]' distributed, "
          "or pip install '.[dask]' in the repository)"]),
    ],
    ids=["demo", "dask_map"],
)
def test_example_without_its_optional_packages(script, missing, returncode, stdout_has, stderr_has, tmp_path):
    child = run_example_without(script, missing, tmp_path)
    assert child.returncode == returncode, child.stderr
    for text in stdout_has:
        assert text in child.stdout
    for text in stderr_has:
        assert text in child.stderr
    assert "Traceback" not in child.stderr
