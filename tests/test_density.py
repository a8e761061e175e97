"""The density against mpmath, in the body and in the far tails, and its
behaviour for out-of-range parameters."""

import math

import mpmath
import numpy as np
import pytest

import qel

from conftest import DBL_MIN, reference_pdf

# (a, b, loc, scale) and the offsets from loc, in units of scale, to check.
# The offsets reach where the plain product of the density loses K1 to
# underflow (z = a*s above about 705) or overflows exp(b*y), while the true
# density is still a normal double, and beyond, where it is not.
CASES = [
    ((1.5, 0.5, 0.0, 1.0), [-350, -40, -5, -1, -0.1, 0, 0.3, 1, 5, 40, 300, 470, 480, 600, 700, 1000, 1420]),
    ((1.0, 0.0, 0.0, 1.0), [-700, -500, -3, 0, 2, 650, 702, 708]),
    ((2.0, -1.5, 1.0, 0.5), [-1400, -1000, -300, -2, 0, 2, 100, 200]),
    ((50.0, 49.0, 0.0, 1.0), [-6, -1, 0, 2, 5, 10, 14.1, 14.8, 20, 100, 300, 700]),
    ((200.0, 199.9, -3.0, 2.0), [-3, -0.5, 0, 1, 3.5, 10, 50, 500, 5000]),
    ((0.3, 0.1, 0.0, 1.0), [-1000, -100, -1, 0, 1, 100, 1000, 3000]),
    ((1000.0, 0.0, 0.0, 1.0), [-1.1, -0.2, 0, 0.01, 0.5, 1.2]),
    ((800.0, -799.0, 5.0, 3.0), [-40, -10, -1, 0, 0.5, 3]),
    ((1.5, 0.5, 1e6, 1e-3), [-30, -1, 0, 1, 30, 500]),
]


@pytest.mark.parametrize("params, offsets", CASES, ids=[str(p) for p, _ in CASES])
def test_density_matches_mpmath(params, offsets):
    a, b, loc, scale = params
    x = np.array([loc + scale * o for o in offsets])
    got = qel.QEL(a, b, loc, scale).pdf(x)
    for xi, gi in zip(x, got):
        ref = reference_pdf(a, b, loc, scale, xi)
        if ref < DBL_MIN:
            # Only where the true density is not a normal double may it vanish.
            assert 0.0 <= gi < DBL_MIN, (xi, gi, ref)
        else:
            assert gi > 0 and math.isfinite(gi), (xi, gi, ref)
            rel = abs(mpmath.mpf(gi) / ref - 1)
            assert rel < 1e-12, (xi, gi, ref, float(rel))


def test_density_closed_forms_at_defaults(default_qel):
    k1, e, r2 = lambda z: mpmath.besselk(1, z), mpmath.exp, mpmath.sqrt(2)
    expected = [
        1.5 * k1(1.5) * e(r2) / mpmath.pi,
        1.5 * k1(1.5 * r2) * e(r2 + 0.5) / (mpmath.pi * r2),
        1.5 * k1(1.5 * r2) * e(r2 - 0.5) / (mpmath.pi * r2),
    ]
    # Within a unit or two in the last place of the exact values.
    np.testing.assert_allclose(default_qel.pdf([0.0, 1.0, -1.0]), [float(v) for v in expected], rtol=3e-16)


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (1.5, 0.0, 0.0, 1.0), (1.5, -0.5, 2.0, 3.0), (700.0, 699.0, 0.0, 1.0)])
def test_density_vanishes_at_infinities_and_is_never_nan(params):
    got = qel.QEL(*params).pdf([-np.inf, -1e300, -1e20, 1e20, 1e300, np.inf])
    assert np.all(got == 0.0), got


def test_nan_input_gives_nan_even_for_bad_parameters():
    for params in [(1.5, 0.5), (-1.5, 0.5), (0.0, 0.0), (1.5, 2.0)]:
        assert np.isnan(qel.QEL(*params).pdf([np.nan])[0])


def test_out_of_range_parameters_give_nan_densities():
    # Never a number that could pass for a density (a negative scale gave
    # negative ones); tests/test_outside_family.py has the whole rule.
    x = np.array([-3.0, -0.5, 0.0, 2.0, 40.0])
    for params in [(1.5, 2.0), (1.5, 1.5), (1.5, 0.5, 0.0, 0.0), (1.5, 0.5, 0.0, -1.0), (1.5, 0.5, 0.0, np.inf)]:
        assert np.all(np.isnan(qel.QEL(*params).pdf(x))), params
    # a = 0 at an infinite point: the Bessel argument 0 * inf is NaN, no error.
    assert np.isnan(qel.QEL(0.0, 0.0).pdf([np.inf])[0])


NEGATIVE = ("Error in function boost::math::bessel_kn<long double>(long double,long double): "
            "Got x = {}, but argument x must be non-negative, complex number result not supported.")
ZERO = ("Error in function boost::math::bessel_kn<long double>(long double,long double): "
        "Got x = {}, but argument x must be positive, complex number result not supported.")
OVERFLOW = "Error in function boost::math::cyl_bessel_k<double>(double,double): numeric overflow"


@pytest.mark.parametrize(
    "a, b, x, error, message",
    [
        (-1.5, 0.5, 0.0, ValueError, NEGATIVE.format("-1.5")),
        (-0.1, 0.0, 0.0, ValueError, NEGATIVE.format("-0.10000000000000001")),
        (-1.0, 0.0, 3.0, ValueError, NEGATIVE.format("-3.1622776601683795")),
        (0.0, 0.0, 0.0, ValueError, ZERO.format("0")),
        (-0.0, 0.0, 5.0, ValueError, ZERO.format("-0")),
        (1e-310, 0.0, 0.0, OverflowError, OVERFLOW),
    ],
)
def test_density_errors(a, b, x, error, message):
    q = qel.QEL(a, b)
    with pytest.raises(error) as caught:
        q.pdf([x])
    assert str(caught.value) == message
