"""QEL objects as Python values: read-only parameters, repr, pickling and
copying with the normal-score spline, Ctrl-C in long calls, and the type
stub."""

import copy
import pickle
import signal
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import qel
import _qel_test_hooks as hooks


V = np.linspace(-6.0, 6.0, 241)
X = np.linspace(-5.0, 8.0, 27)
P = np.linspace(0.01, 0.99, 25)


def outputs(q):
    return [q.pdf(X), q.cdf(X), q.ppf(P), q.qel_values_from_normal_values(V), q.sf(X), q.logpdf(X)]


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0, 200), (0.3, -0.2, 1e4, 0.5, 57), (2.0, 3.0, 0.0, 1.0, 20)],
                         ids=str)
def test_properties_and_repr(params):
    q = qel.QEL(*params)
    assert (q.a, q.b, q.loc, q.scale, q.spline_points) == params
    text = repr(q)
    a, b, loc, scale, points = params
    assert text == f"QEL(a={a!r}, b={b!r}, loc={loc!r}, scale={scale!r}, spline_points={points})"
    again = eval(text, {"QEL": qel.QEL})
    assert (again.a, again.b, again.loc, again.scale, again.spline_points) == params
    for name in ("a", "b", "loc", "scale", "spline_points"):
        with pytest.raises(AttributeError):
            setattr(q, name, 1)


COPIES = [lambda q, p=p: pickle.loads(pickle.dumps(q, protocol=p)) for p in range(2, 6)] + [copy.copy, copy.deepcopy]


@pytest.mark.parametrize("make_copy", COPIES, ids=[f"pickle{p}" for p in range(2, 6)] + ["copy", "deepcopy"])
@pytest.mark.parametrize("built", [False, True], ids=["fresh", "built"])
def test_copies_are_bit_identical_and_carry_the_spline(make_copy, built):
    q = qel.QEL(0.9, 0.4, -2.0, 3.0, 120)
    if built:
        q.qel_values_from_normal_values(np.empty(0))
    c = make_copy(q)
    assert repr(c) == repr(q)
    assert hooks.spline_ready(c) == built
    if built:
        assert hooks.spline_address(c) != hooks.spline_address(q)
    for got, expected in zip(outputs(c), outputs(q)):
        np.testing.assert_array_equal(got, expected)


GOOD_STATE = (1.5, 0.5, 0.0, 1.0, 3, np.array([-1.0, 0.0, 1.0]))


@pytest.mark.parametrize(
    "state, error, message",
    [
        ((1.5, 0.5, 0.0, 1.0, 200), ValueError, "tuple of 6 items"),
        (GOOD_STATE + (None,), ValueError, "tuple of 6 items"),
        (("1.5",) + GOOD_STATE[1:], TypeError, "a must be a float"),
        (GOOD_STATE[:4] + (3.0, None), TypeError, "spline_points must be an int"),
        (GOOD_STATE[:4] + (-3, None), ValueError, "must not be negative"),
        (GOOD_STATE[:5] + ([1.0, 2.0, 3.0],), TypeError, "knots must be None or a NumPy array"),
        (GOOD_STATE[:5] + (np.zeros(3, dtype=np.float32),), TypeError, "one-dimensional float64"),
        (GOOD_STATE[:5] + (np.zeros((3, 1)),), TypeError, "one-dimensional float64"),
        (GOOD_STATE[:5] + (np.zeros(4),), ValueError, "must hold spline_points \\(3\\) values, got 4"),
        (GOOD_STATE[:4] + (2**31, np.zeros(2)), ValueError, "must hold spline_points"),
    ],
)
def test_invalid_states_raise_clearly(state, error, message):
    blank = qel.QEL.__new__(qel.QEL)
    with pytest.raises(error, match=message):
        blank.__setstate__(state)


@pytest.mark.parametrize("layout", ["contiguous", "misaligned", "strided"])
def test_a_valid_state_builds_the_spline_from_its_knots(layout):
    knots = np.array([-1.0, 0.0, 1.0])
    if layout == "misaligned":
        raw = np.zeros(25, dtype=np.uint8)
        knots = raw[1:].view(np.float64)
        knots[:] = [-1.0, 0.0, 1.0]
    elif layout == "strided":
        knots = np.array([-1.0, 9.0, 0.0, 9.0, 1.0])[::2]
    blank = qel.QEL.__new__(qel.QEL)
    blank.__setstate__(GOOD_STATE[:5] + (knots,))
    assert hooks.spline_ready(blank)
    # Three knots at -5, 0, 5 through -1, 0, 1: the clamped spline is the line.
    np.testing.assert_allclose(blank.qel_values_from_normal_values([-2.5, 0.0, 2.5]), [-0.5, 0.0, 0.5], atol=1e-15)


INTERRUPT_SCRIPT = """
import sys, numpy as np, qel
import _qel_test_hooks as hooks
{setup}
print("STARTED", flush=True)
try:
    {call}
    print("NOT INTERRUPTED", flush=True)
except KeyboardInterrupt:
    print("INTERRUPTED", flush=True)
    {after}
"""


def interrupt_child(script, after_seconds=0.5):
    """Runs `script` in a child, sends it SIGINT from outside (as a terminal
    does on Ctrl-C) once it is `after_seconds` into its call, and returns
    its output and the seconds from the signal to its exit."""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        for line in child.stdout:
            if line.startswith("STARTED"):
                break
        time.sleep(after_seconds)
        sent = time.perf_counter()
        child.send_signal(signal.SIGINT)
        out = child.stdout.read()
        child.wait(timeout=600)
        return out, time.perf_counter() - sent
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()


@pytest.mark.parametrize(
    "setup, call, after",
    [
        # Some ten seconds of quantiles on two threads.
        ("q = qel.QEL(0.8, 0.3)\np = np.random.default_rng(1).uniform(0.01, 0.99, 10_000_000)", "q.ppf(p)",
         "print('DONE')"),
        # A spline of 4,000,000 knots: some seconds to build.  The
        # interrupted build leaves no spline; the next call builds afresh.
        ("q = qel.QEL(1.2, 0.1, spline_points=4_000_000)", "q.qel_values_from_normal_values(np.zeros(3))",
         "print('READY', hooks.spline_ready(q))"),
    ],
    ids=["ppf", "spline build"],
)
def test_ctrl_c_interrupts_long_calls(setup, call, after):
    script = INTERRUPT_SCRIPT.format(setup=setup.replace("\\n", "\n"), call=call, after=after)
    out, seconds = interrupt_child(script)
    assert "INTERRUPTED" in out, out
    # Checked between blocks of some tens of milliseconds; the bound is loose
    # so that a busy machine cannot fail it, while the full call takes far
    # longer.
    assert seconds < 5.0, (seconds, out)
    if "READY" in out:
        assert "READY False" in out


def test_a_completed_build_after_an_interrupted_one():
    script = """
import numpy as np, qel
import _qel_test_hooks as hooks
q = qel.QEL(spline_points=2_000_000)
print("STARTED", flush=True)
try:
    q.qel_values_from_normal_values(np.zeros(1))
except KeyboardInterrupt:
    print("BUILT", hooks.spline_ready(q), flush=True)
v = np.linspace(-6, 6, 1001)
fresh = qel.QEL(spline_points=2_000_000)
print("SAME", np.array_equal(q.qel_values_from_normal_values(v), fresh.qel_values_from_normal_values(v)))
"""
    out, _ = interrupt_child(script, after_seconds=0.3)
    assert "BUILT False" in out and "SAME True" in out, out


GOOD_USE = """
import numpy as np
import numpy.typing as npt
import qel

d = qel.QEL(1.5, 0.5, loc=0.0, scale=2.0, spline_points=100)
x: npt.NDArray[np.float64] = d.pdf(np.linspace(-1.0, 1.0, 5))
tail: npt.NDArray[np.float64] = d.sf(x=[1.0, 2.0])
quantile = d.isf(q=[1e-9])
shape: float = d.a + d.b + d.loc + d.scale
points: int = d.spline_points
draws: npt.NDArray[np.float64] = d.rvs(1000, random_state=np.random.default_rng(1))
a, b, loc, scale = qel.QEL.fit(draws, floc=0.0)
centre: float = d.mean() + d.median()
summary: qel.QEL.FitSummary = qel.QEL.fit_summary(draws)
errors: tuple[float, float, float, float] = summary.stderr
fitted: qel.QEL = summary.dist()
shortfall: npt.NDArray[np.float64] = d.expected_shortfall(np.array([0.01])) + d.partial_moment(1, [0.0])
"""

BAD_USE = """
import numpy as np
import qel

d = qel.QEL()
d.pdff(np.zeros(3))
"""


def test_type_stub_seen_by_mypy(tmp_path):
    results = {}
    for name, source in (("good", GOOD_USE), ("bad", BAD_USE)):
        path = tmp_path / f"{name}.py"
        path.write_text(textwrap.dedent(source))
        results[name] = subprocess.run(
            [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path / "cache"),
             str(path)],
            capture_output=True, text=True, timeout=600,
        )
    assert results["good"].returncode == 0, results["good"].stdout
    assert results["bad"].returncode == 1, results["bad"].stdout
    assert '"QEL" has no attribute "pdff"' in results["bad"].stdout
