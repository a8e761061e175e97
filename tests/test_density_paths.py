"""The element loops are compiled three times, as written, for hardware fused
multiply-adds with AVX2's 256-bit registers, and for AVX-512's 512-bit
registers, and the widest build the processor runs is taken: all give the
same doubles, and each holds the density's bar against mpmath.
logpdf, formed from the scaled K1 with one logarithm, holds the same bar on
the log."""

import math

import mpmath
import numpy as np
import pytest

import _qel_test_hooks as hooks
import qel

from conftest import DBL_MIN, reference_pdf

# Shapes across the kernel's branches: a s below and above 1, b near +-a,
# a large a, and placements with loc 0 and scale 1 (where y is x itself)
# and without.
SETS = [
    (1.5, 0.5, 0.0, 1.0),
    (0.1, 0.09, 0.0, 1.0),
    (20.0, 5.0, 0.0, 1.0),
    (2.067, -0.3, 0.0, 1.0),
    (0.003, -0.0029, 4.0, 0.5),
    (1e8, 5e7, 0.3, 1e-3),
    (50.0, 49.99, -2.0, 7.0),
    (1.5, 0.5, 1e6, 1e-3),
    # b within 1e-12 of a: the points spread past a s = 2^40, where the
    # lanes' exponent changes form.
    (1e6, 1e6 * (1 - 1e-12), 0.0, 1.0),
]
MPMATH_POINTS = 40


def points(params, n=4000):
    a, b, loc, scale = params
    g = math.sqrt((a - b) * (a + b))
    mean, sd = loc + scale * b / g, scale * a / g**1.5
    rng = np.random.default_rng(31)
    spread = rng.choice([1.0, 5.0, 50.0, 500.0], n)
    return mean + sd * spread * rng.standard_normal(n)


def same_bits(u, v):
    u, v = np.asarray(u), np.asarray(v)
    return np.array_equal(u.view(np.int64), v.view(np.int64))


def test_the_widest_build_the_processor_runs_is_taken():
    with open("/proc/cpuinfo") as f:
        flags = set(next((line.split() for line in f if line.startswith("flags")), []))
    if not {"fma", "avx", "avx2"} <= flags:
        expected = "portable"
    elif {"avx512f", "avx512bw", "avx512cd", "avx512dq", "avx512vl"} <= flags:
        expected = "avx512"
    else:
        expected = "avx2_fma"
    assert hooks.widest_loop_build() == expected


@pytest.mark.parametrize("params", SETS, ids=str)
def test_every_build_of_the_loops_agrees_bit_for_bit(params):
    q = qel.QEL._quiet(*params)
    x = points(params)
    paths = hooks.density_paths(q, list(x))
    pdf_portable, logpdf_portable = paths["portable"]
    for build, (pdf, logpdf) in paths.items():
        assert same_bits(pdf, pdf_portable), build
        assert same_bits(logpdf, logpdf_portable), build
    # The module's own loops, dispatched, give the same doubles.
    assert same_bits(q.pdf(x), pdf_portable)
    assert same_bits(q.logpdf(x), logpdf_portable)


@pytest.mark.parametrize("params", SETS, ids=str)
def test_every_build_matches_mpmath(params):
    a, b, loc, scale = params
    q = qel.QEL._quiet(*params)
    x = points(params)[:MPMATH_POINTS]
    paths = hooks.density_paths(q, list(x))
    for pdf, logpdf in paths.values():
        for xi, pi, li in zip(x, pdf, logpdf):
            with mpmath.workdps(40):
                ref = reference_pdf(a, b, loc, scale, xi)
                log_ref = mpmath.log(ref)
                if ref >= DBL_MIN:
                    assert abs(mpmath.mpf(pi) / ref - 1) < 1e-12, (xi, pi, ref)
                assert abs(li - log_ref) < 1e-12 + 4e-16 * abs(log_ref), (xi, li, log_ref)


# Where a < 1 the loops group each run of 512 points by the side of a s = 1
# it falls on before the lanes take them: a value must not depend on where
# its point lands in that order.  Runs all within the bound and all beyond
# it (each longer than two such chunks), then a shuffle across it (with
# points on the bound and one ulp either side) and the points the scalar
# kernel takes, a length that is not a multiple of the lanes, and strided,
# reversed and misaligned views.
SIDE_SETS = [s for s in SETS if s[0] < 1] + [(0.5, 0.2, -1.0, 3.0), (0.9999, 0.0, 0.0, 1.0)]


def side_points(params):
    a, b, loc, scale = params
    bound = scale * math.sqrt((1 / a - 1) * (1 / a + 1))
    rng = np.random.default_rng(12)
    near = loc + bound * rng.uniform(-1.0, 1.0, 2100)
    far = loc + bound * rng.choice([-1.0, 1.0], 2100) * rng.uniform(1.0, 60.0, 2100)
    edges = loc + np.array([bound, -bound])
    edges = np.concatenate([edges, np.nextafter(edges, np.inf), np.nextafter(edges, -np.inf)])
    odd = np.array([np.nan, np.inf, -np.inf, loc, loc + 1e-300])
    mixed = rng.permutation(np.concatenate([near[1100:], far[1100:], edges, odd]))
    return np.concatenate([near[:1100], far[:1100], mixed, near[:37], far[:5]])


@pytest.mark.parametrize("params", SIDE_SETS, ids=str)
@pytest.mark.parametrize("method", ["pdf", "logpdf"])
def test_grouping_by_side_keeps_every_value(params, method):
    q = qel.QEL._quiet(*params)
    f = getattr(q, method)
    x = side_points(params)
    alone = np.array([f(np.array([v]))[0] for v in x])
    order = np.random.default_rng(2).permutation(x.size)
    doubled = np.repeat(x, 2)
    raw = np.zeros(x.size * 8 + 1, np.uint8)
    misaligned = raw[1:].view(np.float64)
    misaligned[:] = x
    views = {
        "as is": (x, alone),
        "shuffled": (x[order], alone[order]),
        "reversed": (x[::-1], alone[::-1]),
        "strided": (doubled[::2], alone),
        "misaligned": (misaligned, alone),
    }
    for name, (values, expected) in views.items():
        assert same_bits(f(values), expected), name
    # And each build of the loops, on the shuffled run (whose outputs start
    # as a NaN no kernel makes, so that an element left unwritten shows).
    for build, pair in hooks.density_paths(q, list(x[order])).items():
        assert same_bits(pair[method == "logpdf"], alone[order]), build


@pytest.mark.parametrize("step", [1, 3])
def test_the_partition_by_side_is_a_permutation_with_each_side_in_order(step):
    """Every build's split: each index once, the near ones (NaN among them)
    first and the far ones after, each side increasing, for every length up
    to the longest run and for a run all on one side."""
    rng = np.random.default_rng(4)
    most = hooks.partition_most()
    values = rng.uniform(-3.0, 3.0, most * step)
    values[::17] = np.nan
    values[5::29] = np.inf
    values[7::31] = -1.0  # on the bound: near
    for n in list(range(0, 20)) + [31, 33, 63, 64, 65, 255, 256, 257, 500, 511, most]:
        x = values[: n * step]
        picked = x[::step]
        near_expected = np.flatnonzero(~(np.abs(picked - 0.5) > 1.5))
        far_expected = np.flatnonzero(np.abs(picked - 0.5) > 1.5)
        for build, (near, order) in hooks.partition_paths(list(x), step, 0.5, 1.5).items():
            assert near == near_expected.size, (build, n)
            if 0 < near < n:
                assert order[:near] == list(near_expected), (build, n)
                assert order[near:] == list(far_expected), (build, n)
    one_side = hooks.partition_paths([0.0] * most, 1, 0.0, 1.0)
    assert all(near == most for near, _ in one_side.values())
    assert all(near == 0 for near, _ in hooks.partition_paths([5.0] * most, 1, 0.0, 1.0).values())
