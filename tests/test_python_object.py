"""QEL objects as Python values: read-only parameters, repr, pickling and
copying with the normal-score spline, Ctrl-C in long calls, and the type
stub."""

import copy
import copyreg
import os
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
        # The message names the property (pybind11 alone leaves it blank).
        with pytest.raises(AttributeError, match=f"^property '{name}' of 'QEL' object has no setter$"):
            setattr(q, name, 1)
        with pytest.raises(AttributeError, match=f"^property '{name}' of 'QEL' object has no deleter$"):
            delattr(q, name)


# Every protocol: 0 and 1 too (object.__new__, which they would use by
# default, makes no C++ instance, and the process aborted).
PROTOCOLS = range(0, pickle.HIGHEST_PROTOCOL + 1)
COPIES = [lambda q, p=p: pickle.loads(pickle.dumps(q, protocol=p)) for p in PROTOCOLS] + [copy.copy, copy.deepcopy]


@pytest.mark.parametrize("make_copy", COPIES, ids=[f"pickle{p}" for p in PROTOCOLS] + ["copy", "deepcopy"])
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


def written_state(params, points):
    """The state a QEL object of these parameters writes once it has built
    its spline of `points` knots."""
    q = qel.QEL(*params, spline_points=points)
    q.qel_values_from_normal_values(np.empty(0))
    return q.__getstate__()


GOOD_STATE = written_state((1.5, 0.5, 0.0, 1.0), 3)
KNOTS_9 = written_state((1.5, 0.5, 0.0, 1.0), 9)[5]


def with_knots(change, points=9, state=None):
    knots = (KNOTS_9 if state is None else state[5]).copy()
    change(knots)
    return (1.5, 0.5, 0.0, 1.0, points, knots)


def knot_set(i, value):
    return lambda k: k.__setitem__(i, value)


# (id, state, error, message): each refused before anything is built.
INVALID_STATES = [
    ("5 items", (1.5, 0.5, 0.0, 1.0, 200), ValueError, "tuple of 6 items"),
    ("7 items", GOOD_STATE + (None,), ValueError, "tuple of 6 items"),
    # --- types ------------------------------------------------------------
    ("a str", ("1.5",) + GOOD_STATE[1:], TypeError, "a must be a float, not str"),
    ("a bool", (True,) + GOOD_STATE[1:], TypeError, "a must be a float, not bool"),
    ("b bool", (1.5, False) + GOOD_STATE[2:], TypeError, "b must be a float, not bool"),
    ("loc numpy bool", (1.5, 0.5, np.True_) + GOOD_STATE[3:], TypeError, "loc must be a float, not bool"),
    ("scale float32", GOOD_STATE[:3] + (np.float32(1.0),) + GOOD_STATE[4:], TypeError, "scale must be a float"),
    ("a 10**400", (10**400,) + GOOD_STATE[1:], TypeError, "a must be a float; this int is out of the double range"),
    ("loc -10**400", (1.5, 0.5, -(10**400)) + GOOD_STATE[3:], TypeError, "loc must be a float; this int is out"),
    ("points float", GOOD_STATE[:4] + (3.0, None), TypeError, "spline_points must be an int, not float"),
    ("points bool", GOOD_STATE[:4] + (True, None), TypeError, "spline_points must be an int, not bool"),
    ("points numpy int", GOOD_STATE[:4] + (np.int64(3), None), TypeError, "spline_points must be an int"),
    ("points 2**64", GOOD_STATE[:4] + (2**64, None), TypeError, r"spline_points must be an int of at most 64 bits"),
    ("points 10**400", GOOD_STATE[:4] + (10**400, None), TypeError, r"spline_points must be an int of at most 64"),
    ("points negative", GOOD_STATE[:4] + (-3, None), ValueError, "must not be negative"),
    ("knots list", GOOD_STATE[:5] + ([1.0, 2.0, 3.0],), TypeError, "knots must be None or a NumPy array"),
    ("knots float32", GOOD_STATE[:5] + (np.zeros(3, dtype=np.float32),), TypeError, "one-dimensional float64"),
    ("knots 2-D", GOOD_STATE[:5] + (np.zeros((3, 1)),), TypeError, "one-dimensional float64"),
    # --- counts -----------------------------------------------------------
    ("4 knots for 3", GOOD_STATE[:5] + (np.zeros(4),), ValueError, r"must hold spline_points \(3\) values, got 4"),
    ("2 knots for 2**31", GOOD_STATE[:4] + (2**31, np.zeros(2)), ValueError, "must hold spline_points"),
    ("0 points, no knots given", GOOD_STATE[:4] + (0, np.zeros(0)), ValueError,
     "knots given for spline_points = 0; the normal-score map needs at least 2 points"),
    ("1 point, one knot", GOOD_STATE[:4] + (1, np.zeros(1)), ValueError,
     "knots given for spline_points = 1; the normal-score map needs at least 2 points"),
    # --- knot values ------------------------------------------------------
    ("knot nan", with_knots(knot_set(4, np.nan)), ValueError, "knot 4 is not finite"),
    ("knot inf", with_knots(knot_set(8, np.inf)), ValueError, "knot 8 is not finite"),
    ("knot -inf", with_knots(knot_set(0, -np.inf)), ValueError, "knot 0 is not finite"),
    ("knots decreasing", with_knots(lambda k: k.__setitem__(slice(None), k[::-1].copy())), ValueError,
     "knots must be non-decreasing; knot 1 is below knot 0"),
    ("knots swapped", with_knots(lambda k: k.__setitem__([2, 3], k[[3, 2]])), ValueError,
     "knot 3 is below knot 2"),
    ("knots all zero", with_knots(lambda k: k.__setitem__(slice(None), 0.0)), ValueError,
     "knot 0 .* does not match the parameters"),
    ("middle knot moved", with_knots(lambda k: k.__setitem__(4, k[4] + 1e-6)), ValueError,
     "knot 4 .* does not match the parameters"),
    ("last knot moved", with_knots(lambda k: k.__setitem__(8, k[8] * (1 + 1e-6))), ValueError,
     "knot 8 .* does not match the parameters"),
    ("knots of b = 0.4", (1.5, 0.5, 0.0, 1.0, 9, written_state((1.5, 0.4, 0.0, 1.0), 9)[5]), ValueError,
     "does not match the parameters"),
    ("knots of loc = 1", (1.5, 0.5, 1.0, 1.0, 9, KNOTS_9), ValueError, "does not match the parameters"),
    ("knots of scale = 2", (1.5, 0.5, 0.0, 2.0, 9, KNOTS_9), ValueError, "does not match the parameters"),
    ("knots of 3 points as 9", (1.5, 0.5, 0.0, 1.0, 9, np.interp(np.arange(9), [0, 4, 8], GOOD_STATE[5])),
     ValueError, "does not match the parameters"),
    ("knots, scale < 0", (1.5, 0.5, 0.0, -1.0, 9, KNOTS_9), ValueError,
     "knots given for parameters outside the family, which have no spline"),
]


@pytest.mark.parametrize("state, error, message", [c[1:] for c in INVALID_STATES], ids=[c[0] for c in INVALID_STATES])
def test_invalid_states_raise_clearly_before_building_anything(state, error, message, capfd):
    capfd.readouterr()
    blank = qel.QEL.__new__(qel.QEL)
    with pytest.raises(error, match=message):
        blank.__setstate__(state)
    # No report line: no object was made.
    assert capfd.readouterr().out == ""
    # Nothing half-built: the blank object still takes a good state.
    blank.__setstate__(GOOD_STATE)
    assert repr(blank) == "QEL(a=1.5, b=0.5, loc=0.0, scale=1.0, spline_points=3)" and hooks.spline_ready(blank)


def blank_qel():
    return qel.QEL.__new__(qel.QEL)


class Forged:
    """Pickles as a QEL object with the given state: what a crafted pickle
    hands to unpickling."""

    def __init__(self, state):
        self.state = state

    def __reduce__(self):
        return (blank_qel, (), self.state)


FORGED = [
    (with_knots(knot_set(4, np.nan)), ValueError, "knot 4 is not finite"),
    ((1.5, 0.5, 0.0, 1.0, 9, KNOTS_9 * 1.01), ValueError, "does not match the parameters"),
    ((1.5, 0.5, True, 1.0, 9, None), TypeError, "loc must be a float, not bool"),
    ((1.5, 0.5, 0.0, 1.0, 2**64, None), TypeError, "spline_points must be an int of at most 64 bits"),
    ((1.5, 0.5, 0.0, 1.0, 1, np.zeros(1)), ValueError, "needs at least 2 points"),
]


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("state, error, message", FORGED, ids=["nan knot", "other knots", "bool", "2**64", "one knot"])
def test_crafted_pickles_are_refused(protocol, state, error, message, capfd):
    data = pickle.dumps(Forged(state), protocol=protocol)
    capfd.readouterr()
    with pytest.raises(error, match=message):
        pickle.loads(data)
    assert capfd.readouterr().out == ""


def test_reduction_is_the_default_one_for_every_protocol():
    q = qel.QEL(0.9, 0.4, -2.0, 3.0, 120)
    reduced = q.__reduce__()
    assert reduced == (copyreg.__newobj__, (qel.QEL,), q.__getstate__())
    for protocol in PROTOCOLS:
        assert q.__reduce_ex__(protocol)[:2] == (copyreg.__newobj__, (qel.QEL,))


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (1.5, 2.0, 0.0, 1.0), (np.nan, 0.5, 0.0, 1.0),
                                    (2.0, -1.9, -1e300, 1e-300), (1e-3, 0.0, 5.0, 1e3)], ids=str)
@pytest.mark.parametrize("points", [2, 3, 50])
def test_written_states_are_accepted(params, points):
    """Whatever a built object writes (valid parameters or not), it reads.
    A set outside the family has no spline to write: its map is NaN."""
    q = qel.QEL(*params, spline_points=points)
    q.qel_values_from_normal_values(np.empty(0))
    valid = bool(params[0] > abs(params[1]))  # loc and scale are in range in every row
    assert hooks.spline_ready(q) == valid
    for protocol in PROTOCOLS:
        c = pickle.loads(pickle.dumps(q, protocol=protocol))
        assert repr(c) == repr(q) and hooks.spline_ready(c) == valid
        np.testing.assert_array_equal(c.qel_values_from_normal_values(V), q.qel_values_from_normal_values(V))
    assert np.all(np.isnan(q.qel_values_from_normal_values(V))) != valid


@pytest.mark.parametrize("points", [0, 1])
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_objects_with_fewer_than_two_knots_round_trip(points, protocol):
    q = qel.QEL(0.7, 0.1, spline_points=points)
    with pytest.raises(RuntimeError, match="At least two data points"):
        q.qel_values_from_normal_values([0.0])
    c = pickle.loads(pickle.dumps(q, protocol=protocol))
    assert repr(c) == repr(q) and not hooks.spline_ready(c)


@pytest.mark.parametrize("layout", ["contiguous", "misaligned", "strided"])
def test_a_valid_state_builds_the_spline_from_its_knots(layout):
    knots = KNOTS_9.copy()
    if layout == "misaligned":
        raw = np.zeros(8 * 9 + 1, dtype=np.uint8)
        knots = raw[1:].view(np.float64)
        knots[:] = KNOTS_9
    elif layout == "strided":
        knots = np.repeat(KNOTS_9, 2)[::2]
    blank = qel.QEL.__new__(qel.QEL)
    blank.__setstate__((1.5, 0.5, 0.0, 1.0, 9, knots))
    assert hooks.spline_ready(blank)
    fresh = qel.QEL(1.5, 0.5, spline_points=9)
    np.testing.assert_array_equal(blank.qel_values_from_normal_values(V), fresh.qel_values_from_normal_values(V))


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


def interrupt_child(script, after_seconds=0.2):
    """Runs `script` in a child, sends it SIGINT from outside (as a terminal
    does on Ctrl-C) once it is `after_seconds` into its call, and returns
    its output and the seconds from the signal to its exit.  On two threads,
    whatever the machine: the calls are sized so that they still run when
    the signal arrives, and a team of fifteen finishes them first."""
    env = dict(os.environ, OMP_NUM_THREADS="2")
    # SIGINT as a terminal leaves it: a run started in the background of a
    # non-interactive shell ignores it, its children too, and Python then
    # installs no handler for it.
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True, env=env,
                             preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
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
        # Ten million quantiles: a second or more.
        ("q = qel.QEL(0.8, 0.3)\np = np.random.default_rng(1).uniform(0.01, 0.99, 10_000_000)", "q.ppf(p)",
         "print('DONE')"),
        # A spline of 4,000,000 knots: some 0.8 s to build on an idle
        # machine, well beyond the interrupt.  The interrupted build leaves
        # no spline; the next call builds afresh.
        ("q = qel.QEL(1.2, 0.1, spline_points=4_000_000)", "q.qel_values_from_normal_values(np.zeros(3))",
         "print('READY', hooks.spline_ready(q))"),
        # A million distinct (a, b), some tens of seconds, taken a block of
        # pairs at a time, each block in its own loop.
        ("from qel_scipy import norminvgauss\na = 1.0 + np.arange(1_000_000) * 1e-6",
         "norminvgauss.cdf(np.zeros(a.size), a, 0.5)", "print('DONE')"),
    ],
    ids=["ppf", "spline build", "many pairs"],
)
@pytest.mark.serial  # the call must still run when the signal comes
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


@pytest.mark.serial  # the build must still run when the signal comes
def test_a_completed_build_after_an_interrupted_one():
    script = """
import numpy as np, qel
import _qel_test_hooks as hooks
# Large enough that the build still runs when the interrupt arrives.
q = qel.QEL(spline_points=8_000_000)
print("STARTED", flush=True)
try:
    q.qel_values_from_normal_values(np.zeros(1))
except KeyboardInterrupt:
    print("BUILT", hooks.spline_ready(q), flush=True)
v = np.linspace(-6, 6, 1001)
fresh = qel.QEL(spline_points=8_000_000)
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
