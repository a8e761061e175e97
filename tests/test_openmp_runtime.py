"""The OpenMP runtime the module runs on: found without LD_LIBRARY_PATH,
inside the install the module belongs to (the cmeel-libomp package beside it,
or the copy a repaired wheel carries), and the only OpenMP runtime in the
process, the test-only module loaded or not."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

import qel

# LLVM's libomp, its libiomp5 and libgomp aliases, and GCC's libgomp.
OPENMP_RUNTIME = re.compile(r"/lib(g|i)?omp[^/]*\.so[^/]*$")


def runtimes_mapped(before, after):
    """The OpenMP runtime files mapped into a fresh interpreter, with no
    LD_LIBRARY_PATH, that has run `before`, one parallel loop of the module,
    then `after`."""
    script = before + textwrap.dedent(
        """
        import numpy as np
        import qel
        qel.QEL().cdf(np.linspace(-3.0, 3.0, 1000))
        """
    ) + after + textwrap.dedent(
        """
        with open("/proc/self/maps") as maps:
            for line in maps:
                fields = line.split(maxsplit=5)
                if len(fields) == 6:
                    print("MAPPED", fields[5].strip())
        """
    )
    env = {name: value for name, value in os.environ.items() if name != "LD_LIBRARY_PATH"}
    child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert child.returncode == 0, child.stderr
    mapped = {line.split(" ", 1)[1] for line in child.stdout.splitlines() if line.startswith("MAPPED ")}
    assert mapped, "no mappings read"
    return {os.path.realpath(path) for path in mapped if OPENMP_RUNTIME.search(path)}


@pytest.mark.parametrize("before, after", [("", ""), ("import _qel_test_hooks", ""), ("", "import _qel_test_hooks")],
                         ids=["qel", "hooks first", "hooks after"])
def test_one_runtime_from_the_install(before, after):
    runtimes = runtimes_mapped(before, after)
    assert len(runtimes) == 1, runtimes
    install = os.path.dirname(os.path.realpath(qel.__file__))
    (runtime,) = runtimes
    assert runtime.startswith(install + os.sep), f"{runtime} lies outside {install}"
