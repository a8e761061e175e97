"""pdf and logpdf with every element's own (a, b, loc, scale): each element
gives the doubles that one parameter set gives, through QEL and through the
drop-in with scalar parameters, whatever the other elements are, their
order, the call's length, the array's layout, the threads and the build of
the loops; NaN outside the family; and the density's bar against mpmath."""

import math
import os

import mpmath
import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel
import qel_scipy

from conftest import DBL_MIN, reference_pdf, run_python

OURS = qel_scipy.norminvgauss
METHODS = ["pdf", "logpdf"]


def same_bits(u, v):
    u, v = np.asarray(u, dtype=np.float64), np.asarray(v, dtype=np.float64)
    return u.shape == v.shape and np.array_equal(u.view(np.int64), v.view(np.int64))


def side_bound(a):
    """|y| where a s = 1, for a < 1."""
    return math.sqrt((1 / a - 1) * (1 / a + 1))


# Parameter sets outside the family, each mixed in among valid ones.
INVALID = [
    (1.5, 1.5, 0.0, 1.0),
    (1.5, -1.5, 0.0, 1.0),
    (1.0, 2.0, 0.0, 1.0),
    (0.0, 0.0, 0.0, 1.0),
    (-1.5, 0.5, 0.0, 1.0),
    (math.nan, 0.0, 0.0, 1.0),
    (1.5, math.nan, 0.0, 1.0),
    (math.inf, 0.5, 0.0, 1.0),
    (1.5, 0.5, math.nan, 1.0),
    (1.5, 0.5, math.inf, 1.0),
    (1.5, 0.5, 0.0, 0.0),
    (1.5, 0.5, 0.0, -1.0),
    (1.5, 0.5, 0.0, math.nan),
    (1.5, 0.5, 0.0, math.inf),
]

# Shapes at the edges: a tiny and huge (a + |b| near the largest doubles),
# b next to +-a, scales tiny (subnormal too) and huge.
EDGES = [
    (1e-300, 0.0, 0.0, 1.0),
    (3e-308, -1.5e-308, 2.0, 3.0),
    (1e-12, 9.999e-13, 0.0, 1e-3),
    (1e8, 5e7, 0.3, 1e-3),
    (1e6, 1e6 * (1 - 1e-12), 0.0, 1.0),
    (1e200, -1e200 * (1 - 1e-9), 0.0, 1e195),
    (1e302, 9e301, 0.0, 1e300),
    (1.7e308, -1.6e308, 0.0, 1e307),
    (2.0, math.nextafter(2.0, 0.0), 0.0, 1.0),
    (0.5, math.nextafter(-0.5, 0.0), 1.0, 2.0),
    (1.5, 0.5, 1e6, 1e-300),
    (1.5, 0.5, 0.0, 1e-310),
    (0.3, 0.1, -1e300, 1e300),
    (1.0, 0.0, 0.0, 1.0),
    (0.9999, 0.0, 0.0, 1.0),
]


def element_table(seed, n):
    """n elements: random shapes over a = 1e-2 .. 1e3 with b anywhere in
    (-a, a), shapes with a < 1 whose points lie on both sides of a s = 1
    (some on the bound and one ulp either side), the EDGES, the INVALID
    sets, and points at NaN, +-inf and loc; in a random order."""
    rng = np.random.default_rng(seed)
    rows = []
    for _ in range(n):
        kind = rng.integers(0, 6)
        if kind <= 1:
            a = 10 ** rng.uniform(-2, 3)
            b = a * rng.uniform(-0.999, 0.999)
            loc, scale = rng.normal() * 10, 10 ** rng.uniform(-3, 3)
            g = math.sqrt((a - b) * (a + b))
            y = b / g + a / g**1.5 * rng.choice([1.0, 5.0, 40.0]) * rng.standard_normal()
        elif kind <= 3:
            a = rng.uniform(0.02, 0.99)
            b = a * rng.uniform(-0.99, 0.99)
            loc, scale = rng.normal(), 10 ** rng.uniform(-1, 1)
            bound = side_bound(a)
            y = rng.choice([-1.0, 1.0]) * bound * rng.choice([rng.uniform(0, 1), rng.uniform(1, 30), 1.0])
            if rng.random() < 0.2:
                y = math.nextafter(y, rng.choice([-math.inf, math.inf]))
        elif kind == 4:
            a, b, loc, scale = EDGES[rng.integers(0, len(EDGES))]
            y = rng.choice([0.0, 1.0, -3.0, 50.0]) * rng.uniform(0.5, 1.5)
        else:
            a, b, loc, scale = INVALID[rng.integers(0, len(INVALID))]
            y = rng.standard_normal()
        y = float(y)
        x = loc + scale * y if math.isfinite(loc + scale * y) else y
        if rng.random() < 0.06:
            x = rng.choice([math.nan, math.inf, -math.inf, loc])
        rows.append((x, a, b, loc, scale))
    return np.array(rows).T


def valid(a, b, loc, scale):
    finite = np.isfinite(a) & np.isfinite(loc) & np.isfinite(scale)
    return finite & (a > 0) & (np.abs(b) < a) & (scale > 0)


@pytest.fixture(scope="module")
def table():
    x, a, b, loc, scale = element_table(seed=20, n=1500)
    return x, a, b, loc, scale, valid(a, b, loc, scale)


@pytest.mark.parametrize("method", METHODS)
def test_each_element_gives_what_its_one_set_gives(table, method):
    x, a, b, loc, scale, ok = table
    assert 0.05 < np.mean(~ok) < 0.3  # the table holds both
    got = getattr(OURS, method)(x, a, b, loc, scale)
    assert np.all(np.isnan(got[~ok]))
    for i in np.flatnonzero(ok):
        one = getattr(qel.QEL._quiet(a[i], b[i], loc[i], scale[i]), method)(x[i : i + 1])[0]
        scalar = getattr(OURS, method)(x[i], a[i], b[i], loc[i], scale[i])
        assert same_bits(got[i], one), (method, x[i], a[i], b[i], loc[i], scale[i], got[i], one)
        assert same_bits(got[i], scalar), (method, x[i], a[i], b[i], loc[i], scale[i])


@pytest.mark.parametrize("method", METHODS)
def test_the_order_and_the_neighbours_change_no_value(table, method):
    x, a, b, loc, scale, _ = table
    f = getattr(OURS, method)
    full = f(x, a, b, loc, scale)
    order = np.random.default_rng(3).permutation(x.size)
    assert same_bits(f(x[order], a[order], b[order], loc[order], scale[order]), full[order])
    # Every element alone, and runs of lengths about the lanes' widths and
    # the one-set loop's chunks, from several offsets.
    alone = np.array([f(x[i : i + 1], a[i : i + 1], b[i : i + 1], loc[i : i + 1], scale[i : i + 1])[0]
                      for i in range(x.size)])
    assert same_bits(alone, full)
    for n in (1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 65, 511, 512, 513, 1025):
        for start in (0, 5, 300):
            part = slice(start, start + n)
            assert same_bits(f(x[part], a[part], b[part], loc[part], scale[part]), full[part]), (n, start)


@pytest.mark.parametrize("method", METHODS)
def test_strided_reversed_misaligned_and_broadcast_inputs(table, method):
    x, a, b, loc, scale, _ = table
    f = getattr(OURS, method)
    full = f(x, a, b, loc, scale)
    columns = np.stack([x, a, b, loc, scale], axis=1)  # each input strided by 40 bytes
    assert same_bits(f(*columns.T), full)
    assert same_bits(f(x[::-1], a[::-1], b[::-1], loc[::-1], scale[::-1]), full[::-1])
    raw = np.zeros(5 * x.size * 8 + 1, np.uint8)
    shifted = raw[1:].view(np.float64).reshape(5, x.size)
    shifted[:] = [x, a, b, loc, scale]
    assert same_bits(f(*shifted), full)
    # A grid: points down, shapes across, one loc, a scale per shape.
    rng = np.random.default_rng(8)
    points = rng.normal(size=(37, 1)) * 3
    shape_a = np.concatenate([rng.uniform(0.05, 0.95, 20), rng.uniform(1, 20, 21)])
    shape_b = shape_a * rng.uniform(-0.9, 0.9, shape_a.size)
    shape_scale = rng.uniform(0.5, 2, shape_a.size)
    grid = f(points, shape_a, shape_b, 0.25, shape_scale)
    assert grid.shape == (37, shape_a.size)
    expanded = [np.ascontiguousarray(v).ravel() for v in np.broadcast_arrays(points, shape_a, shape_b, 0.25, shape_scale)]
    assert same_bits(grid.ravel(), f(*expanded))
    for i, j in [(0, 0), (5, 3), (36, 40), (20, 19), (11, 22)]:
        one = getattr(qel.QEL._quiet(shape_a[j], shape_b[j], 0.25, shape_scale[j]), method)(points[i])[0]
        assert same_bits(grid[i, j], one)


@pytest.mark.parametrize("method", METHODS)
def test_one_shape_with_a_placement_per_element_and_the_reverse(method):
    """One (a, b) among many loc and scale, and many (a, b) at one loc and
    scale: each element its one set's value."""
    rng = np.random.default_rng(17)
    f = getattr(OURS, method)
    x = rng.normal(size=300) * 4
    loc = rng.normal(size=300)
    scale = np.exp(rng.normal(size=300))
    scale[::37] = -1.0  # outside the family
    for a0, b0 in [(1.5, 0.5), (0.2, -0.15), (30.0, 29.0)]:
        got = f(x, a0, b0, loc, scale)
        assert np.all(np.isnan(got[scale <= 0]))
        for i in np.flatnonzero(scale > 0)[::7]:
            one = getattr(qel.QEL._quiet(a0, b0, loc[i], scale[i]), method)(x[i : i + 1])[0]
            assert same_bits(got[i], one), (a0, b0, loc[i], scale[i], x[i])
    a = np.concatenate([rng.uniform(0.05, 0.95, 150), rng.uniform(1, 50, 150)])
    b = a * rng.uniform(-0.99, 0.99, 300)
    for loc0, scale0 in [(0.0, 1.0), (-3.0, 0.01), (2.0, 1e-310)]:
        got = f(x, a, b, loc0, scale0)
        for i in range(0, 300, 7):
            one = getattr(qel.QEL._quiet(a[i], b[i], loc0, scale0), method)(x[i : i + 1])[0]
            assert same_bits(got[i], one), (a[i], b[i], loc0, scale0, x[i])
    assert np.all(np.isnan(f(x, a, b, 0.0, 0.0)))
    assert np.all(np.isnan(f(x, 1.0, 1.0, loc, scale)))


def test_every_build_of_the_loops_agrees_bit_for_bit(table):
    x, a, b, loc, scale, _ = table
    expected = (OURS.pdf(x, a, b, loc, scale), OURS.logpdf(x, a, b, loc, scale))
    paths = hooks.element_density_paths(list(x), list(a), list(b), list(loc), list(scale), False)
    for build, (pdf, logpdf) in paths.items():
        assert same_bits(pdf, expected[0]) and same_bits(logpdf, expected[1]), build
    # One shape, the placements per element.
    one = np.full(x.size, 0.4)
    half = np.full(x.size, -0.3)
    expected = (OURS.pdf(x, 0.4, -0.3, loc, scale), OURS.logpdf(x, 0.4, -0.3, loc, scale))
    paths = hooks.element_density_paths(list(x), list(one), list(half), list(loc), list(scale), True)
    for build, (pdf, logpdf) in paths.items():
        assert same_bits(pdf, expected[0]) and same_bits(logpdf, expected[1]), build


def test_the_threads_change_no_value():
    script = """
    import hashlib, os, sys, numpy as np, qel_scipy
    sys.path.insert(0, {tests!r})
    from test_per_element_density import element_table
    x, a, b, loc, scale = element_table(seed=4, n=1000)
    rng = np.random.default_rng(9)
    pick = rng.integers(0, x.size, 300_000)
    f = qel_scipy.norminvgauss
    out = [f.pdf(x[pick], a[pick], b[pick], loc[pick], scale[pick]),
           f.logpdf(x[pick], a[pick], b[pick], loc[pick], scale[pick]),
           f.logpdf(x[pick], 0.3, 0.2, loc[pick], np.abs(scale[pick]))]
    print("DIGEST", hashlib.sha256(b"".join(o.tobytes() for o in out)).hexdigest())
    """
    script = script.format(tests=os.path.dirname(os.path.abspath(__file__)))
    digests = []
    for threads in (1, 2, None):
        out = run_python(script, threads=threads).stdout
        digests.append([line for line in out.splitlines() if line.startswith("DIGEST")])
    assert len(digests[0]) == 1 and digests[0] == digests[1] == digests[2]


def test_the_density_holds_its_bar_against_mpmath():
    """Elements of many shapes in one call, each within 1e-12 of the
    density (relative, where it is a normal double) and of its log."""
    x, a, b, loc, scale = element_table(seed=31, n=400)
    ok = valid(a, b, loc, scale) & np.isfinite(x) & (a < 1e100) & (a > 1e-100)
    x, a, b, loc, scale = x[ok][:120], a[ok][:120], b[ok][:120], loc[ok][:120], scale[ok][:120]
    # And scales whose logs the lanes take below the normal doubles.
    x = np.concatenate([x, [1e-310, -3e-310, 2.5e-309]])
    a = np.concatenate([a, [1.5, 0.7, 20.0]])
    b = np.concatenate([b, [0.5, -0.6, 5.0]])
    loc = np.concatenate([loc, [0.0, 0.0, 0.0]])
    scale = np.concatenate([scale, [1e-310, 2e-310, 1e-309]])
    pdf = OURS.pdf(x, a, b, loc, scale)
    logpdf = OURS.logpdf(x, a, b, loc, scale)
    checked = 0
    for i in range(x.size):
        with mpmath.workdps(40):
            ref = reference_pdf(a[i], b[i], loc[i], scale[i], x[i])
            if ref == 0:
                continue
            log_ref = mpmath.log(ref)
            if DBL_MIN <= ref <= np.finfo(float).max:
                assert abs(mpmath.mpf(pdf[i]) / ref - 1) < 1e-12, (x[i], a[i], b[i], loc[i], scale[i])
            assert abs(logpdf[i] - log_ref) < 1e-12 + 4e-16 * abs(log_ref), (x[i], a[i], b[i], loc[i], scale[i])
            checked += 1
    assert checked > 100
