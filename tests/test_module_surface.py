"""What Python sees of the module: its names, documentation, signatures,
argument conversion and the construction report."""

import glob
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

import qel

from conftest import run_python

MODULE_DOC = (
    "Module that implements the QEL distribution with two PPF functions: Additionally, "
    "qel_values_from_normal_values(x) computes qel.ppf(norm.cdf(x)) to map normal variables to QEL."
)

ARRAY = "numpy.ndarray[numpy.float64]"
METHOD_DOCS = {
    "pdf": "Compute the QEL pdf for each element in the provided 1-D NumPy array",
    "cdf": "Compute the QEL cdf for each element in the provided 1-D NumPy array",
    "ppf": "Compute the QEL ppf (inverse cdf) for each element in the provided 1-D NumPy array "
    "using a cubic spline approximation",
    "qel_values_from_normal_values": "Given an array of values from a normal variable, map them to QEL quantiles "
    "via y = qel.ppf(norm.cdf(x)).",
}


def test_module_doc_and_names():
    assert qel.__doc__ == MODULE_DOC
    assert len(qel.__doc__) == 176
    assert [name for name in dir(qel) if not name.startswith("__")] == ["QEL"]
    assert qel.QEL.__doc__ is None
    assert qel.QEL.__qualname__ == "QEL" and qel.QEL.__module__ == "qel"


# Added beside the four original methods, after them.
ADDED_MEMBERS = ["logpdf", "sf", "isf", "logcdf", "logsf", "mean", "var", "std", "median", "stats", "rvs", "fit",
                 "a", "b", "loc", "scale", "spline_points", "partial_moment", "expected_shortfall", "fit_summary",
                 "FitSummary"]


def test_methods_in_registration_order():
    members = [name for name in vars(qel.QEL) if not name.startswith("_")]
    assert members[: len(METHOD_DOCS)] == list(METHOD_DOCS)
    assert sorted(members[len(METHOD_DOCS):]) == sorted(ADDED_MEMBERS)


def test_constructor_signature():
    assert qel.QEL.__init__.__doc__.strip() == (
        "__init__(self: qel.QEL, a: float = 1.5, b: float = 0.5, loc: float = 0.0, "
        "scale: float = 1.0, spline_points: int = 200) -> None"
    )


@pytest.mark.parametrize("name", sorted(METHOD_DOCS))
def test_method_docstrings(name):
    doc = getattr(qel.QEL, name).__doc__
    assert doc == f"{name}(self: qel.QEL, arg0: {ARRAY}) -> {ARRAY}\n\n{METHOD_DOCS[name]}\n"


X = np.array([-2.0, -0.5, 0.0, 0.25, 3.0])


@pytest.mark.parametrize(
    "args, kwargs, same_as",
    [
        ((), {}, (1.5, 0.5, 0.0, 1.0, 200)),
        ((2.0, 1.0), {}, (2.0, 1.0, 0.0, 1.0, 200)),
        ((), {"scale": 2}, (1.5, 0.5, 0.0, 2.0, 200)),
        ((), {"b": -0.25, "loc": 1}, (1.5, -0.25, 1.0, 1.0, 200)),
        ((3, 1, 2, 4, 300), {}, (3.0, 1.0, 2.0, 4.0, 300)),
        ((), {"spline_points": 0}, (1.5, 0.5, 0.0, 1.0, 0)),
        ((), {"spline_points": 1}, (1.5, 0.5, 0.0, 1.0, 1)),
        ((), {"a": np.float32(2.5), "spline_points": np.int64(7)}, (2.5, 0.5, 0.0, 1.0, 7)),
    ],
)
def test_constructor_arguments(args, kwargs, same_as):
    got = qel.QEL(*args, **kwargs).pdf(X)
    expected = qel.QEL(*same_as).pdf(X)
    np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), {"spline_points": 300.0}),
        ((), {"spline_points": -1}),
        ((), {"spline_points": 2**64}),
        ((), {"a": "1.5"}),
        ((), {"alpha": 1.5}),
        ((1.5, 0.5, 0.0, 1.0, 200, 7), {}),
        ((1.5,), {"a": 2.0}),
    ],
)
def test_constructor_refuses(args, kwargs):
    with pytest.raises(TypeError, match="incompatible constructor arguments"):
        qel.QEL(*args, **kwargs)


def test_spline_points_upper_limit_accepted():
    assert qel.QEL(spline_points=2**64 - 1).spline_points == 2**64 - 1


def test_method_argument_by_position_only(default_qel):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        default_qel.pdf(arg0=X)
    with pytest.raises(TypeError, match="incompatible function arguments"):
        qel.QEL.pdf(object(), X)


def test_no_new_attributes_but_subclassable():
    q = qel.QEL()
    with pytest.raises(AttributeError):
        q.a = 2.0
    with pytest.raises(AttributeError):
        q.anything = 1

    class Shifted(qel.QEL):
        def mean_density(self, x):
            return float(np.mean(self.pdf(x)))

    s = Shifted(loc=1.0)
    assert isinstance(s, qel.QEL)
    assert s.mean_density(X) == float(np.mean(qel.QEL(loc=1.0).pdf(X)))


def test_report_line_once_per_construction_on_process_stdout():
    child = run_python(
        """
        import sys, qel
        sys.stdout.write("before\\n"); sys.stdout.flush()
        qel.QEL()
        qel.QEL(2.0, 1.0)
        sys.stdout.write("after\\n"); sys.stdout.flush()
        """,
        threads=3,
    )
    processors = len(os.sched_getaffinity(0))
    line = f"QEL is using: {processors} Processors and 3 Threads."
    assert child.stdout.splitlines() == ["before", line, line, "after"]


@pytest.mark.parametrize("quiet, printed", [("1", False), ("0", True), ("", True), ("yes", True)])
def test_qel_quiet_1_leaves_the_report_line_out(quiet, printed):
    """QEL_QUIET=1 silences the line; any other value leaves the default.
    The variable is read at each construction, so setting it after the
    import counts too."""
    child = run_python(
        """
        import os, sys, qel
        qel.QEL()
        sys.stdout.write("between\\n"); sys.stdout.flush()
        os.environ.pop("QEL_QUIET", None)
        qel.QEL(2.0, 1.0)
        """,
        threads=2,
        quiet=quiet,
    )
    processors = len(os.sched_getaffinity(0))
    line = f"QEL is using: {processors} Processors and 2 Threads."
    assert child.stdout.splitlines() == ([line] if printed else []) + ["between", line]


def test_only_the_users_own_construction_reports():
    """QEL(...) prints its line; a copy, an unpickled object (with or
    without its spline's knots) and what qel_scipy builds, copies or
    unpickles print nothing: they are made on the user's behalf, in
    workers or with restored models.  Unpickling printed the line before."""
    child = run_python(
        """
        import copy, pickle, sys
        import numpy as np
        import qel
        from qel_scipy import norminvgauss

        q = qel.QEL(2.0, 1.0)
        sys.stdout.flush()
        print("made", flush=True)
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            pickle.loads(pickle.dumps(q, protocol=protocol))
        copy.copy(q), copy.deepcopy(q)
        q.qel_values_from_normal_values(np.zeros(1))
        restored = pickle.loads(pickle.dumps(q))
        assert restored.cdf(np.array([0.3]))[0] == q.cdf(np.array([0.3]))[0]
        frozen = norminvgauss(1.5, 0.5)
        frozen.cdf(0.1), norminvgauss.cdf([0.1, 0.2], [1.5, 2.0], 0.5)
        pickle.loads(pickle.dumps(frozen)).cdf(0.1), copy.deepcopy(frozen).ppf(0.3)
        print("done", flush=True)
        """
    )
    processors = len(os.sched_getaffinity(0))
    lines = child.stdout.splitlines()
    assert lines[1:] == ["made", "done"] and lines[0].startswith(f"QEL is using: {processors} Processors and "), lines


def test_import_is_refused_by_another_interpreter_version():
    """The module checks the interpreter's version itself, not only by its
    file name: loaded under a plain name by 3.12 (lazily, so that symbols
    only 3.13 has do not stop the load first) it refuses to initialise.  It
    is loaded where it is installed, where its RUNPATH finds the OpenMP
    runtime."""
    candidates = [shutil.which("python3.12")] + sorted(glob.glob(os.path.expanduser("~/.pyenv/versions/3.12*/bin/python3.12")))
    other = next((c for c in candidates if c and subprocess.run([c, "-c", "pass"], capture_output=True).returncode == 0), None)
    if other is None:
        pytest.skip("no CPython 3.12 that this user can run")
    load = ("import importlib.machinery as m, importlib.util as u, os, sys; sys.setdlopenflags(os.RTLD_LAZY); "
            f"u.module_from_spec(u.spec_from_loader('qel', m.ExtensionFileLoader('qel', {qel.__file__!r})))")
    child = subprocess.run([other, "-c", load], capture_output=True, text=True, timeout=60)
    assert child.returncode != 0
    last = child.stderr.strip().splitlines()[-1]
    assert last.startswith("ImportError: Python version mismatch: module was compiled for Python 3.13, "
                           "but the interpreter version is incompatible: 3.12")
