"""The `moments` argument of `stats`, read as SciPy reads it, and the
moments of every order."""

from math import factorial
from typing import Any

import numpy

# Each letter and the native statistic it names, in the order of the result.
MOMENT_STATISTICS = (("m", "mean"), ("v", "var"), ("s", "skew"), ("k", "kurtosis"))

# An exponent below every other: the place of a zero among the
# extended-range numbers below, so that it never sets a sum's scale.
_ZERO_EXPONENT = -(2**40)


def requested(moments: str) -> list[str]:
    """The native statistics `moments` asks for, in SciPy's order m, v, s, k
    (excess kurtosis); other letters are ignored, as SciPy ignores them."""
    return [statistic for letter, statistic in MOMENT_STATISTICS if letter in moments]


# Numbers of any size as mantissa * 2**exponent, the mantissa in [0.5, 1)
# or 0, elementwise: a moment of high order, its factorial and the powers
# of a scale leave the doubles where the moment itself need not.


def _extended(value: Any, exponent: Any = 0) -> tuple[Any, Any]:
    mantissa, own = numpy.frexp(value)
    exponents = own.astype(numpy.int64) + exponent
    return mantissa, numpy.where(mantissa == 0.0, _ZERO_EXPONENT, exponents)


def _product(x: tuple[Any, Any], y: tuple[Any, Any]) -> tuple[Any, Any]:
    return _extended(x[0] * y[0], x[1] + y[1])


def _sum(mantissas: Any, exponents: Any, axis: int = 0) -> tuple[Any, Any]:
    """The sum over `axis` of mantissas * 2**exponents."""
    exponents = numpy.where(mantissas == 0.0, _ZERO_EXPONENT, exponents)
    top = exponents.max(axis=axis)
    shift = numpy.clip(exponents - numpy.expand_dims(top, axis), -1100, 0).astype(numpy.int32)
    return _extended(numpy.ldexp(mantissas, shift).sum(axis=axis), top)


def _to_double(x: tuple[Any, Any]) -> Any:
    with numpy.errstate(over="ignore", under="ignore"):
        return numpy.ldexp(x[0], numpy.clip(x[1], -2200, 2200).astype(numpy.int32))


def _power(x: tuple[Any, Any], n: int) -> tuple[Any, Any]:
    result = _extended(numpy.ones_like(x[0]))
    factor = x
    while n:
        if n & 1:
            result = _product(result, factor)
        factor = _product(factor, factor)
        n >>= 1
    return result


def _factorial(n: int) -> tuple[Any, Any]:
    """n! correctly rounded to a mantissa and an exponent."""
    exact = factorial(n)
    shift = max(exact.bit_length() - 64, 0)
    mantissa, exponent = _extended(numpy.float64(exact / (1 << shift)), shift)
    return mantissa, exponent


def located_moment(order: int, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0, central: bool = False) -> Any:
    """E[X^order] for X = loc + scale Y, Y standardised (loc 0, scale 1),
    or with `central` E[(X - E[X])^order], elementwise over the broadcast
    arguments: a number wherever the moment is a double, inf where it
    leaves the doubles, 0 where it underflows; NaN where (a, b) is not a
    valid shape or the order is negative, 1 for order 0.

    With b >= 0 (b < 0 is the mirror, X = loc - scale Y' with Y' of shape
    (a, -b)) and gamma = sqrt(a^2 - b^2), R = a - b, the cumulant generating
    function of X is loc t + gamma - gamma sqrt(1 - 2 (b / (a + b)) u -
    ((a - b) / (a + b)) u^2) with u = t scale / R, whose nearest singularity
    is at u = 1: the root's Taylor coefficients in u, from the square-root
    recurrence, are of size u^-1.5 and neither overflow nor underflow.  The
    moment generating function's coefficients in u follow from
    n m_n = sum_k k c_k m_(n-k) (c_k those of the cumulant function), and
    E[X^n] = n! m_n (scale / R)^n; the m_n, the factorial and the power in
    extended range.  For loc >= 0 every term is positive."""
    a, b, loc, scale = numpy.broadcast_arrays(*(numpy.asarray(v, dtype=float) for v in (a, b, loc, scale)))
    shape = a.shape
    a, b, loc, scale = (v.ravel() for v in (a, b, loc, scale))
    with numpy.errstate(invalid="ignore"):
        valid = (a > 0) & numpy.isfinite(a) & (numpy.abs(b) < a)
    if order < 0:
        return numpy.full(shape, numpy.nan)[()]
    if order == 0:
        return numpy.ones(shape)[()]
    mirrored = b < 0
    a = numpy.where(valid, a, 1.0)
    b = numpy.where(valid, numpy.abs(b), 0.0)
    loc = numpy.where(mirrored, -loc, loc)
    # a + b overflows only within a factor of two of the largest double;
    # halving both is exact there and leaves every ratio below as it is.
    half = numpy.where(a > 2.0**1000, 0.5, 1.0)
    minus = a * half - b * half
    plus = a * half + b * half
    distance = minus / half  # R = a - b, overflowing never: a - b <= a
    rho_squared = minus / plus
    slope = b * half / plus  # b / (a + b)
    # gamma = sqrt(a - b) sqrt(a + b), from its roots: a normal double pair
    # where gamma itself is subnormal.
    gamma = _product(_extended(numpy.sqrt(minus)), _extended(numpy.sqrt(plus), numpy.where(half < 1.0, 1, 0)))

    root = numpy.zeros((order + 1, a.size))  # Taylor coefficients of the root, in u
    root[0] = 1.0
    for k in range(1, order + 1):
        known = -2.0 * slope if k == 1 else -rho_squared if k == 2 else 0.0
        cross = (root[1:k] * root[k - 1 : 0 : -1]).sum(axis=0) if k > 1 else 0.0
        root[k] = 0.5 * (known - cross)

    # c_k = -gamma root_k for k >= 2; c_1 = loc R / scale + b sqrt((a - b) / (a + b)).
    coefficient_mantissa = numpy.zeros((order + 1, a.size))
    coefficient_exponent = numpy.full((order + 1, a.size), _ZERO_EXPONENT, dtype=numpy.int64)
    c = _product(gamma, _extended(-root[2:]))
    coefficient_mantissa[2:], coefficient_exponent[2:] = c
    if not central:
        shift = _product(_product(_extended(loc), _extended(distance)), _extended(1.0 / numpy.frexp(scale)[0], -numpy.frexp(scale)[1].astype(numpy.int64)))
        own = _extended(b * numpy.sqrt(rho_squared))
        first = _sum(numpy.stack([shift[0], own[0]]), numpy.stack([shift[1], own[1]]))
        coefficient_mantissa[1], coefficient_exponent[1] = first

    mantissa = numpy.zeros((order + 1, a.size))
    exponent = numpy.full((order + 1, a.size), _ZERO_EXPONENT, dtype=numpy.int64)
    mantissa[0], exponent[0] = _extended(numpy.ones(a.size))
    weights = numpy.arange(1, order + 1, dtype=float)[:, None]
    for n in range(1, order + 1):
        terms = weights[:n] * coefficient_mantissa[1 : n + 1] * mantissa[n - 1 :: -1]
        powers = coefficient_exponent[1 : n + 1] + exponent[n - 1 :: -1]
        total = _sum(terms, powers)
        mantissa[n], exponent[n] = _extended(total[0] / n, total[1])

    # (scale / R)^n: the quotient of the two mantissas, in [0.5, 2).
    scale_mantissa, scale_exponent = numpy.frexp(scale)
    distance_mantissa, distance_exponent = numpy.frexp(distance)
    ratio = _extended(scale_mantissa / distance_mantissa, scale_exponent.astype(numpy.int64) - distance_exponent)
    value = _product(_product((mantissa[order], exponent[order]), _factorial(order)), _power(ratio, order))
    out = _to_double(value)
    if order % 2 == 1:
        out = numpy.where(mirrored, -out, out)
    return numpy.where(valid, out, numpy.nan).reshape(shape)[()]


def raw_moment(n: Any, a: Any, b: Any) -> Any:
    """E[Y^n] of the standardised distribution, for any order n >= 0."""
    return located_moment(int(n), a, b)


def central_moment(n: Any, a: Any, b: Any) -> Any:
    """E[(Y - E[Y])^n]."""
    return located_moment(int(n), a, b, central=True)


def standardized_moment(n: Any, a: Any, b: Any) -> Any:
    """E[((Y - E[Y]) / sd)^n]: the central moment of Y / sd, sd = a / gamma^1.5."""
    a, b = numpy.broadcast_arrays(numpy.asarray(a, dtype=float), numpy.asarray(b, dtype=float))
    with numpy.errstate(invalid="ignore", divide="ignore", over="ignore"):
        minus = numpy.sqrt(numpy.abs(a - b))
        plus = numpy.sqrt(numpy.abs(a + b))
        inverse_deviation = numpy.sqrt(minus) * numpy.sqrt(plus) * plus * minus / a
    return located_moment(int(n), a, b, scale=numpy.where(numpy.isfinite(inverse_deviation), inverse_deviation, 1.0), central=True)
