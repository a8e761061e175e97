"""The element loops are compiled twice, as written and for hardware fused
multiply-adds with AVX2's 256-bit registers, and the clone is taken where
the processor has them: the two give the same doubles, and both hold the
density's bar against mpmath.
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


def test_the_clone_is_taken_where_the_processor_has_fma_and_avx2():
    with open("/proc/cpuinfo") as f:
        flags = next((line.split() for line in f if line.startswith("flags")), [])
    assert hooks.hardware_fma() == ("fma" in flags and "avx" in flags and "avx2" in flags)


@pytest.mark.parametrize("params", SETS, ids=str)
def test_dispatched_and_portable_loops_agree_bit_for_bit(params):
    q = qel.QEL._quiet(*params)
    x = points(params)
    (pdf_dispatched, logpdf_dispatched), (pdf_portable, logpdf_portable) = hooks.density_paths(q, list(x))
    assert same_bits(pdf_dispatched, pdf_portable)
    assert same_bits(logpdf_dispatched, logpdf_portable)
    # The module's own loops, dispatched, give the same doubles.
    assert same_bits(q.pdf(x), pdf_portable)
    assert same_bits(q.logpdf(x), logpdf_portable)


@pytest.mark.parametrize("params", SETS, ids=str)
def test_both_loops_match_mpmath(params):
    a, b, loc, scale = params
    q = qel.QEL._quiet(*params)
    x = points(params)[:MPMATH_POINTS]
    paths = hooks.density_paths(q, list(x))
    for pdf, logpdf in paths:
        for xi, pi, li in zip(x, pdf, logpdf):
            with mpmath.workdps(40):
                ref = reference_pdf(a, b, loc, scale, xi)
                log_ref = mpmath.log(ref)
                if ref >= DBL_MIN:
                    assert abs(mpmath.mpf(pi) / ref - 1) < 1e-12, (xi, pi, ref)
                assert abs(li - log_ref) < 1e-12 + 4e-16 * abs(log_ref), (xi, li, log_ref)
