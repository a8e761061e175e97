"""The OpenMP runtime the module runs on: found without LD_LIBRARY_PATH,
inside the install the module belongs to (the cmeel-libomp package beside it,
or the copy a repaired wheel carries), and the only OpenMP runtime in the
process, the test-only module loaded or not; and the OMP_NUM_THREADS it is
given."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

import numpy as np

import qel
from conftest import run_python
from qel_scipy import norminvgauss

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


# The runtime reads OMP_NUM_THREADS at its first use; the one the package
# ships aborted on an empty or non-numeric value ("Out of heap memory"),
# hung on -1, reported garbage for "abc" and took a million threads at its
# word. Each is refused before the runtime starts, with one warning, and the
# default of one thread per processor is used, as the report line says.
MALFORMED_THREAD_SETTINGS = ["", " ", "abc", "1.5", "-1", "0", "+2", "2,", "99999999999", "1000000"]
WELL_FORMED_THREAD_SETTINGS = [("1", 1), (" 2 ", 2), ("3,2", 3)]

THREAD_SETTING_SCRIPT = """
    import os, warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        import numpy as np
        import _qel_test_hooks
        from qel_scipy import norminvgauss
        import qel
    values = norminvgauss.cdf(np.linspace(-3.0, 3.0, 2000), 1.5, 0.5)
    qel.QEL()
    print("WARNINGS", [(w.category.__name__, str(w.message)) for w in caught])
    print("FIRST", repr(float(values[0])), "PROCESSORS", len(os.sched_getaffinity(0)))
    """


def thread_setting_run(value):
    child = run_python(THREAD_SETTING_SCRIPT, threads=value)
    warnings = eval(child.stdout.split("WARNINGS ", 1)[1].splitlines()[0])
    first, processors = child.stdout.split("FIRST ", 1)[1].split(" PROCESSORS ")
    report = [line for line in child.stdout.splitlines() if line.startswith("QEL is using")]
    return child, warnings, float(first), int(processors), report


@pytest.mark.parametrize("value", MALFORMED_THREAD_SETTINGS, ids=repr)
def test_malformed_thread_setting_warns_once_and_takes_the_default(value):
    child, warnings, first, processors, report = thread_setting_run(value)
    assert "OMP:" not in child.stderr, child.stderr
    assert len(warnings) == 1 and warnings[0][0] == "RuntimeWarning", warnings
    assert warnings[0][1].startswith(f"OMP_NUM_THREADS={value!r} is not a number of threads"), warnings
    assert report == [f"QEL is using: {processors} Processors and {processors} Threads."], report
    # Results do not depend on the thread count.
    assert first == norminvgauss.cdf(-3.0, 1.5, 0.5)


@pytest.mark.parametrize("value, threads", WELL_FORMED_THREAD_SETTINGS, ids=repr)
def test_well_formed_thread_setting_is_taken_silently(value, threads):
    child, warnings, first, processors, report = thread_setting_run(value)
    assert warnings == [] and "OMP:" not in child.stderr, (warnings, child.stderr)
    assert report == [f"QEL is using: {processors} Processors and {threads} Threads."], report
