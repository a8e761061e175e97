"""Moments of every order, from every entry point that gives them: the
drop-in's moment (unbound, frozen and the make_distribution family),
qel_arch's, and QEL.partial_moment at +inf, against the mixture's closed
form in mpmath (reference/nig_moments_mpmath.py).  A moment is a number
wherever it is a double, +-inf where it leaves the doubles, and never an
exception or NaN."""

import math

import mpmath
import numpy as np
import pytest
from scipy import stats

import qel
import qel_arch
from qel_scipy import NormalInverseGaussian, norminvgauss
from qel_scipy._moments import located_moment
from reference.nig_moments_mpmath import raw_moment as reference

LARGEST = mpmath.mpf(np.finfo(float).max)


def assert_moment(value, exact, rtol):
    """value is exact rounded within rtol, or +-inf where exact leaves the
    doubles (with a margin of rtol at the edge), or 0 where it underflows."""
    assert not math.isnan(value)
    if abs(exact) > LARGEST * (1 + rtol):
        assert math.isinf(value) and (value > 0) == (exact > 0), (value, exact)
    elif abs(exact) < LARGEST * (1 - rtol):
        assert abs(mpmath.mpf(value) - exact) <= rtol * abs(exact) + mpmath.mpf(1e-300), (value, exact)


# (order, a, b, loc, scale)
CASES = [
    (171, 1.5, 0.5, 0.0, 1.0),  # 1.11451338292051e306, which 170! < 171! overflows on the way
    (172, 1.5, 0.5, 0.0, 1.0),
    (200, 1.5, 0.5, 0.0, 1.0),  # 5.6e371: inf
    (201, 1.5, 0.5, 0.0, 1.0),
    (7, 2.0, -1.5, 0.0, 1.0),
    (50, 0.3, 0.1, 0.0, 1.0),
    (300, 20.0, 5.0, 0.0, 1.0),
    (171, 1.5, -0.5, 0.0, 1.0),  # an odd order of a left-skewed shape: -1e306
    (40, 1.5, 0.5, 3.0, 2.0),
    (40, 1.5, 0.5, -3.0, 0.5),
    (25, 0.8, 0.3, 1e5, 1e-3),
    (60, 3.0, 1.0, 0.0, 1e-100),
]


def condition(n, a, b, loc, scale, exact):
    """The recurrences' sum of magnitudes over the moment: the moment with
    loc and b made positive, whose every term is positive, is that sum."""
    return max(1, reference(n, a, abs(b), abs(loc), scale) / abs(exact))


@pytest.mark.parametrize("n, a, b, loc, scale", CASES, ids=str)
def test_located_moment_against_the_mixture(n, a, b, loc, scale):
    exact = reference(n, a, b, loc, scale)
    rtol = (4e-16 * n + 1e-15) * condition(n, a, b, loc, scale, exact)
    assert_moment(float(located_moment(n, a, b, loc, scale)), exact, rtol)
    if loc == 0.0 and scale == 1.0:
        assert_moment(float(norminvgauss.moment(n, a, b)), exact, rtol)
        assert_moment(float(norminvgauss(a, b).moment(n)), exact, rtol)
        family = stats.make_distribution(NormalInverseGaussian())(a=a, b=b)
        assert_moment(float(family.moment(n)), exact, rtol)
    if n <= 1000:
        # The native moments, as the whole partial moment.
        assert_moment(float(qel.QEL(a, b, loc, scale).partial_moment(n, math.inf)), exact, 40 * rtol)


@pytest.mark.parametrize("n", [2, 3, 4, 9, 170, 171])
def test_central_and_standardized_moments(n):
    a, b = 1.5, 0.5
    central = reference(n, a, b, central=True)
    family = stats.make_distribution(NormalInverseGaussian())(a=a, b=b)
    rtol = 4e-16 * n + 1e-15
    assert_moment(float(family.moment(n, "central")), central, rtol)
    with mpmath.workdps(40 + n):
        deviation = mpmath.mpf(a) / mpmath.sqrt(mpmath.mpf(a) ** 2 - mpmath.mpf(b) ** 2) ** mpmath.mpf(1.5)
        standardized = central / deviation**n
    assert_moment(float(family.moment(n, "standardized")), standardized, rtol)


@pytest.mark.parametrize("n", [4, 5, 12, 169, 170, 171, 200])
def test_qel_arch_moments(n):
    a, rho = 1.5, 0.3
    _, b, loc, scale = qel_arch.scipy_parameters(a, rho)
    exact = reference(n, a, b, loc, scale)
    assert_moment(qel_arch.NormalInverseGaussian().moment(n, [a, rho]), exact, 4e-16 * n + 1e-14)


def test_partial_moments_past_the_doubles_are_infinite():
    """E[X^200; X <= x] passes the largest double before x = 1e300, and
    E[X^201; X <= 100] is already beyond it (about 1e358, against a lower
    tail of -1e316): each +inf, where the sum of two infinite parts was
    NaN."""
    q = qel.QEL(1.5, 0.5)
    assert reference(200, 1.5, 0.5) > LARGEST
    np.testing.assert_array_equal(q.partial_moment(200, [1e300, math.inf]), [math.inf, math.inf])
    np.testing.assert_array_equal(q.partial_moment(201, [100, 1e3, 1e300, math.inf]), [math.inf] * 4)


@pytest.mark.parametrize("a, b, loc, scale", [(1.5, 0.5, 0.0, 1.0), (1.5, -0.5, 0.0, 1.0), (0.3, 0.1, -2.0, 1.0),
                                              (20.0, 5.0, 0.0, 1e-3), (1000.0, 0.0, 0.0, 1.0), (2.0, -1.9, 1.0, 1e5)],
                         ids=str)
def test_no_order_gives_nan_or_raises(a, b, loc, scale):
    """Every order up to 1000 (and beyond, for the drop-in) is a number or
    +-inf; once a moment of even order is infinite, so are all the higher
    even ones (E[X^2k]^(1/2k) grows with k)."""
    q = qel.QEL(a, b, loc, scale)
    orders = list(range(0, 60)) + list(range(60, 1001, 47)) + [1000]
    values = [float(q.partial_moment(n, math.inf)) for n in orders]
    drop_in = [float(located_moment(n, a, b, loc, scale)) for n in orders + [1500, 3000]]
    for values_of in (values, drop_in):
        assert not any(math.isnan(v) for v in values_of)
        even = [v for n, v in zip(orders, values_of) if n % 2 == 0]
        infinite = [math.isinf(v) for v in even]
        assert infinite == sorted(infinite)
    np.testing.assert_allclose(values, drop_in[: len(values)], rtol=1e-11)
