"""rvs of the drop-in and of QEL: size and random_state read as SciPy reads
them, by one shared reading."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest
from scipy import stats

import qel
import qel_scipy

OURS = qel_scipy.norminvgauss
PEER = stats.norminvgauss

# (a, b, loc, scale, size): the result's type and shape must be SciPy's.
SHAPES = [
    (1.5, 0.5, 0.0, 1.0, None),
    (1.5, 0.5, 0.0, 1.0, 4),
    (1.5, 0.5, 0.0, 1.0, (2, 3)),
    (1.5, 0.5, 0.0, 1.0, ()),
    (np.array([1.5, 2.0]), 0.5, 0.0, 1.0, None),
    (np.array([1.5, 2.0]), 0.5, 0.0, 1.0, (3, 2)),
    (1.5, np.array([[0.1], [0.2]]), np.array([0.0, 1.0, 2.0]), 2.0, None),
    (1.5, 0.5, 0.0, 1.0, 0),
    (1.5, 0.5, 0.0, 1.0, np.int64(3)),
]


@pytest.mark.parametrize("a, b, loc, scale, size", SHAPES, ids=str)
def test_shapes_and_types_as_scipy(a, b, loc, scale, size):
    ours = OURS.rvs(a, b, loc, scale, size=size, random_state=1)
    theirs = PEER.rvs(a, b, loc, scale, size=size, random_state=1)
    assert type(ours) is type(theirs) and np.shape(ours) == np.shape(theirs)
    frozen = OURS(a, b, loc, scale).rvs(size=size, random_state=1)
    assert np.array_equal(frozen, ours)


def test_refusals_as_scipy():
    with pytest.raises(ValueError):
        OURS.rvs(np.array([1.5, 2.0]), 0.5, size=3)
    with pytest.raises(ValueError, match="b must lie strictly between"):
        OURS.rvs(1.5, 2.5, size=3)
    with pytest.raises(ValueError, match="scale must be positive"):
        OURS.rvs(1.5, 0.5, scale=np.array([1.0, -1.0]))
    with pytest.raises(ValueError, match="size must not be negative"):
        OURS.rvs(1.5, 0.5, size=(2, -1))
    with pytest.raises(TypeError, match="random_state must be"):
        OURS.rvs(1.5, 0.5, size=3, random_state="seed")


@pytest.mark.parametrize(
    "make_state",
    [lambda: 5, lambda: np.int64(5), lambda: np.random.default_rng(5), lambda: np.random.RandomState(5),
     lambda: np.random.SeedSequence(5)],
    ids=["int", "numpy int", "Generator", "RandomState", "SeedSequence"],
)
def test_one_reading_of_random_state_for_qel_and_the_drop_in(make_state):
    """The same state gives the same draws from QEL.rvs and from the
    drop-in with scalar parameters, and again from a fresh state."""
    q = qel.QEL(0.9, -0.2, 1.0, 2.0)
    first = q.rvs((20, 5), random_state=make_state())
    assert first.shape == (20, 5)
    np.testing.assert_array_equal(OURS.rvs(0.9, -0.2, 1.0, 2.0, size=(20, 5), random_state=make_state()), first)
    np.testing.assert_array_equal(q.rvs(100, random_state=make_state()), first.ravel())


def test_none_draws_from_numpys_global_state():
    np.random.seed(3)
    first = OURS.rvs(1.5, 0.5, size=10)
    np.random.seed(3)
    np.testing.assert_array_equal(qel.QEL(1.5, 0.5).rvs(10), first)
    assert not np.array_equal(OURS.rvs(1.5, 0.5, size=10), first)


def test_a_generator_advances():
    generator = np.random.default_rng(5)
    assert not np.array_equal(OURS.rvs(1.5, 0.5, size=10, random_state=generator),
                              OURS.rvs(1.5, 0.5, size=10, random_state=generator))


# One parameter set repeated for a size far beyond memory: checked once and
# the output refused (the check used to walk every broadcast copy first, for
# hours at 10**12 and deaf to Ctrl-C). A parameter that fails its check is
# named first, as SciPy names it.
HUGE_DRAWS = [
    ("OURS.rvs(1.5, 0.5, size=10**12)", "MemoryError"),
    ("OURS.rvs(1.5, 0.5, loc=2.0, scale=3.0, size=(10**6, 10**6))", "MemoryError"),
    ("OURS(1.5, 0.5).rvs(size=10**12)", "MemoryError"),
    ("qel.QEL._quiet(1.5, 0.5).rvs(10**12)", "MemoryError"),
    ("OURS.rvs(1.5, 2.5, size=10**12)", "ValueError: rvs: b must lie strictly between"),
]


@pytest.mark.parametrize("call, outcome", HUGE_DRAWS, ids=[row[0] for row in HUGE_DRAWS])
def test_a_size_beyond_memory_fails_at_once(call, outcome):
    # In a child, so that a walk over 10**12 elements ends with the child
    # rather than holding up the suite.
    script = textwrap.dedent(
        f"""
        import qel
        from qel_scipy import norminvgauss as OURS
        try:
            {call}
        except Exception as error:
            print(f"{{type(error).__name__}}: {{error}}")
        """
    )
    try:
        child = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{call} was still running after 300 s")
    assert child.returncode == 0, child.stderr
    assert child.stdout.startswith(outcome), child.stdout
