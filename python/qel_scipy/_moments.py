"""The `moments` argument of `stats`, read as SciPy reads it, and the raw
moments of every order."""

from math import comb, factorial
from typing import Any

import numpy

# Each letter and the native statistic it names, in the order of the result.
MOMENT_STATISTICS = (("m", "mean"), ("v", "var"), ("s", "skew"), ("k", "kurtosis"))


def requested(moments: str) -> list[str]:
    """The native statistics `moments` asks for, in SciPy's order m, v, s, k
    (excess kurtosis); other letters are ignored, as SciPy ignores them."""
    return [statistic for letter, statistic in MOMENT_STATISTICS if letter in moments]


def cumulants(order: int, a: Any, b: Any) -> list[Any]:
    """Cumulants 1 .. order of the standardised distribution (loc 0,
    scale 1), exactly, elementwise over a and b (NaN where they are not
    valid).

    The cumulant generating function is gamma - s(t) with
    s(t) = sqrt(gamma^2 - 2 b t - t^2), gamma = sqrt(a^2 - b^2): the Taylor
    coefficients of s follow from those of s^2 by the square-root
    recurrence, and the cumulants are k! times those of -s."""
    a, b = numpy.broadcast_arrays(numpy.asarray(a, dtype=float), numpy.asarray(b, dtype=float))
    with numpy.errstate(invalid="ignore", divide="ignore"):
        gamma = numpy.sqrt((a - b) * (a + b))
        squared = [gamma * gamma, -2.0 * b, -numpy.ones_like(gamma)]
        root = [gamma]
        out = []
        for k in range(1, order + 1):
            known = squared[k] if k < len(squared) else 0.0
            root.append((known - sum(root[j] * root[k - j] for j in range(1, k))) / (2.0 * gamma))
            out.append(-factorial(k) * root[k])
    return out


def _moment_from_cumulants(order: int, kappa: list[Any], like: Any) -> Any:
    """E[Y^order] from the cumulants kappa[0] = k_1, ...: the recurrence
    m_n = sum over k of C(n - 1, k - 1) k_k m_(n - k)."""
    moments = [numpy.ones_like(like)]
    for m in range(1, order + 1):
        moments.append(sum(comb(m - 1, k - 1) * kappa[k - 1] * moments[m - k] for k in range(1, m + 1)))
    return moments[order]


def raw_moment(n: Any, a: Any, b: Any) -> Any:
    """E[Y^n] of the standardised distribution, for any order n >= 0."""
    order = int(n)
    kappa = cumulants(max(order, 1), a, b)
    return _moment_from_cumulants(order, kappa, kappa[0])[()]


def central_moment(n: Any, a: Any, b: Any) -> Any:
    """E[(Y - E[Y])^n]: the same recurrence with the first cumulant 0."""
    order = int(n)
    kappa = cumulants(max(order, 1), a, b)
    kappa[0] = numpy.zeros_like(kappa[0])
    return _moment_from_cumulants(order, kappa, kappa[0])[()]


def standardized_moment(n: Any, a: Any, b: Any) -> Any:
    """E[((Y - E[Y]) / sd)^n]."""
    order = int(n)
    kappa = cumulants(max(order, 2), a, b)
    with numpy.errstate(invalid="ignore", divide="ignore"):
        return (central_moment(order, a, b) / kappa[1] ** (order / 2))[()]
