"""The native entry points of the extension module that qel_scipy wraps."""

from typing import Any

import numpy

import qel

from ._types import Array

evaluate = qel.QEL._evaluate
sample = qel.QEL._sample
fit = qel.QEL.fit
method_rows = qel.QEL._methods


def refuse_non_real(value: Any) -> Any:
    """value as NumPy reads it, refused with the native entry points'
    TypeError where it is not made of real numbers (complex numbers,
    strings, None, ...: the rule and its words are the native one's, which
    SciPy's distributions follow)."""
    array = numpy.asarray(value)
    if array.dtype.kind not in "biuf":
        evaluate("support_lower", 0.0, value, 1.0, 0.0, 1.0)
    return array


def valid(a: Any, b: Any, loc: Any, scale: Any) -> Any:
    """Where the parameters make a distribution: the lower end of the
    support is -inf there and NaN elsewhere."""
    lower: numpy.float64 | Array = evaluate("support_lower", 0.0, a, b, loc, scale)
    return ~numpy.isnan(lower)
