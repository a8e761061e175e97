"""Every value of a tail method a function of its inputs alone: the same
doubles for a value asked alone or inside any array, at any chunking and
thread count, after any earlier calls, from every entry point and in
worker processes."""

import hashlib
import multiprocessing

import numpy as np
import pytest

import qel
import qel_arch
import qel_scipy
from conftest import run_python

# a < 1, near-symmetric, strongly skewed either way, huge and tiny a.
SHAPES = [
    (1.5, 0.5),
    (0.4, 0.1),
    (2.0, 1e-9),
    (2.0, 1.95),
    (0.3, -0.29),
    (1e6, 3e5),
    (0.01, 0.005),
    (40.0, -39.0),
]
X_METHODS = ["cdf", "sf", "logcdf", "logsf"]
P_METHODS = ["ppf", "isf"]
METHODS = X_METHODS + P_METHODS
# The make_distribution family's names for them.
FAMILY_NAMES = {"cdf": "cdf", "sf": "ccdf", "logcdf": "logcdf", "logsf": "logccdf", "ppf": "icdf", "isf": "iccdf"}


def points(a, b, count=60, seed=0):
    """Points spread over the bulk and both tails of the shape (through an
    independent record's quantiles), and probabilities from 1e-300 to 1/2
    and their complements."""
    rng = np.random.default_rng(seed)
    reference = qel.QEL._quiet(a, b, 0.0, 1.0)
    p = np.concatenate([10.0 ** -rng.uniform(0.0, 300.0, count // 2), rng.uniform(0.0, 1.0, count // 2)])
    x = reference.ppf(np.concatenate([p, 1.0 - p[count // 2 :]]))
    x = np.concatenate([x, rng.normal(0.0, 3.0, 10), [0.0, -1e-300, 1e200, -np.inf, np.inf]])
    return x, p


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).view(np.uint64)


def assert_same_doubles(got, expected):
    np.testing.assert_array_equal(bits(got), bits(expected))


def argument(method, x, p):
    return x if method in X_METHODS else p


def alone(method, a, b, values):
    """Each value by a call of its own, on a record that has answered
    nothing before."""
    q = qel.QEL._quiet(a, b, 0.0, 1.0)
    return np.array([getattr(q, method)(np.array([v]))[0] for v in values])


@pytest.mark.parametrize("a, b", SHAPES)
@pytest.mark.parametrize("method", METHODS)
def test_a_value_alone_and_inside_arrays_of_every_size(method, a, b):
    x, p = points(a, b)
    values = argument(method, x, p)
    expected = alone(method, a, b, values)
    rng = np.random.default_rng(7)
    for size in [1, 2, 17, 513, 4097, 100_000]:
        # The values at random places among others drawn from the shape.
        filler = rng.choice(values, size) if size > 1 else values[:1]
        where = rng.choice(size, min(size, len(values)), replace=False)
        batch = filler.copy()
        batch[where] = values[: len(where)]
        q = qel.QEL._quiet(a, b, 0.0, 1.0)
        got = getattr(q, method)(batch)
        assert_same_doubles(got[where], expected[: len(where)])


@pytest.mark.parametrize("a, b", [(1.5, 0.5), (0.01, 0.005), (40.0, -39.0)])
def test_a_block_of_every_kind_of_probability(a, b):
    # The quantiles' lanes hand the probabilities they do not settle (the
    # ends 0 and 1, those outside [0, 1], NaN, a subnormal, the median)
    # to the scalar rules: within one block each must come out as alone.
    special = [0.0, 1.0, -0.5, 1.5, np.nan, 5e-324, 1e-310, 0.5, np.nextafter(0.5, 1.0), 1.0 - 2**-53]
    rng = np.random.default_rng(4)
    for method in P_METHODS:
        usable = [v for v in special if not (method == "ppf" and (np.isnan(v) or v < 0.0 or v > 1.0))]
        batch = np.array(usable + list(rng.uniform(0.0, 1.0, 40 - len(usable))))
        rng.shuffle(batch)
        q = qel.QEL._quiet(a, b, 0.0, 1.0)
        assert_same_doubles(getattr(q, method)(batch), alone(method, a, b, batch))
        # The drop-in over the same block with SciPy's ends: ppf(0) = -inf,
        # ppf(1) = inf, NaN outside [0, 1] and for NaN.
        every = np.array(special + list(rng.uniform(0.0, 1.0, 30)))
        function = getattr(qel_scipy.norminvgauss, method)
        got = function(every, a, b, 0.25, 1.75)
        assert_same_doubles(got, [function(v, a, b, 0.25, 1.75) for v in every])
        lowest, highest = (-np.inf, np.inf) if method == "ppf" else (np.inf, -np.inf)
        assert got[0] == lowest and got[1] == highest
        assert np.isnan(got[2:5]).all()
        regular = (every > 0) & (every < 1)
        standard = getattr(qel.QEL._quiet(a, b, 0.25, 1.75), method)(every[regular])
        assert_same_doubles(got[regular], standard)


@pytest.mark.parametrize("a, b", SHAPES)
@pytest.mark.parametrize("method", METHODS)
def test_random_chunks_in_either_order_of_calls(method, a, b):
    x, p = points(a, b, seed=3)
    values = argument(method, x, p)
    whole = getattr(qel.QEL._quiet(a, b, 0.0, 1.0), method)(values)
    rng = np.random.default_rng(11)
    q = qel.QEL._quiet(a, b, 0.0, 1.0)
    # Other methods first, then the values in chunks of random sizes.
    others = [m for m in METHODS if m != method]
    for m in rng.permutation(others):
        getattr(q, m)(argument(m, x, p)[::-1])
    cuts = np.sort(rng.choice(np.arange(1, len(values)), 8, replace=False))
    chunks = [getattr(q, method)(c) for c in np.split(values, cuts)]
    assert_same_doubles(np.concatenate(chunks), whole)


@pytest.mark.parametrize("a, b", SHAPES)
@pytest.mark.parametrize("method", METHODS)
def test_drop_in_functions_frozen_and_family_against_qel(method, a, b):
    x, p = points(a, b, seed=5)
    values = argument(method, x, p)
    loc, scale = 0.25, 1.75
    placed = values if method in P_METHODS else loc + scale * values
    expected = getattr(qel.QEL._quiet(a, b, loc, scale), method)(placed)
    function = getattr(qel_scipy.norminvgauss, method)
    assert_same_doubles(function(placed, a, b, loc, scale), expected)
    assert_same_doubles([function(v, a, b, loc, scale) for v in placed], expected)
    frozen = qel_scipy.norminvgauss(a, b, loc=loc, scale=scale)
    assert_same_doubles(getattr(frozen, method)(placed), expected)
    # Per-element parameters: each pair in its own group among others.
    rng = np.random.default_rng(2)
    other_a = rng.uniform(0.5, 3.0, len(placed))
    a_each = np.where(np.arange(len(placed)) % 2 == 0, a, other_a)
    b_each = np.where(np.arange(len(placed)) % 2 == 0, b, 0.1 * other_a)
    mixed = function(placed, a_each, b_each, loc, scale)
    assert_same_doubles(mixed[::2], expected[::2])
    # The family at loc 0 and scale 1.
    standard = getattr(qel.QEL._quiet(a, b, 0.0, 1.0), method)(values)
    family = getattr(qel_scipy.NormalInverseGaussian(), FAMILY_NAMES[method])
    assert_same_doubles(family(values, a=a, b=b), standard)


@pytest.mark.parametrize("a, rho", [(1.5, 0.3), (0.6, -0.8), (25.0, 0.05)])
def test_qel_arch_cdf_and_ppf_against_qel(a, rho):
    dist = qel_arch.NormalInverseGaussian()
    record = qel.QEL._quiet(*qel_arch.scipy_parameters(a, rho))
    x = np.linspace(-8.0, 8.0, 161)
    p = np.linspace(0.001, 0.999, 97)
    assert_same_doubles(dist.cdf(x, [a, rho]), record.cdf(x))
    assert_same_doubles([dist.cdf(v, [a, rho]) for v in x[::10]], record.cdf(x[::10]))
    assert_same_doubles(dist.ppf(p, [a, rho]), record.ppf(p))


def digest(shapes, methods):
    h = hashlib.sha256()
    for a, b in shapes:
        x, p = points(a, b, seed=9)
        q = qel.QEL._quiet(a, b, 0.0, 1.0)
        for m in methods:
            # Large enough for the loop to take a team of threads.
            values = np.tile(argument(m, x, p), 400)
            h.update(bits(getattr(q, m)(values)).tobytes())
    return h.hexdigest()


DIGEST_SCRIPT = """
import sys
sys.path.insert(0, {tests!r})
from test_one_evaluator import digest, SHAPES, METHODS
print("DIGEST", digest(SHAPES, METHODS))
"""


def test_one_two_and_all_threads_give_the_same_doubles(request):
    tests = str(request.path.parent)
    expected = digest(SHAPES, METHODS)
    for threads in (1, 2, None):
        out = run_python(DIGEST_SCRIPT.format(tests=tests), threads=threads).stdout
        assert f"DIGEST {expected}" in out.splitlines()


def digest_of_one(shape):
    return digest([shape], METHODS)


# Python warns that forking a process with threads may deadlock the child;
# the OpenMP runtime's threads are part of what is tested.
@pytest.mark.filterwarnings("ignore:This process .* is multi-threaded:DeprecationWarning")
@pytest.mark.parametrize("start_method", ["fork", "spawn"])
def test_worker_processes_give_the_same_doubles(start_method):
    shapes = SHAPES[:4]
    expected = [digest([s], METHODS) for s in shapes]
    with multiprocessing.get_context(start_method).Pool(2) as pool:
        got = pool.map_async(digest_of_one, shapes).get(timeout=300)
    assert got == expected
