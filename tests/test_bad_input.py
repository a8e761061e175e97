"""Every way a caller can get it wrong, as one table: each case gives the
documented result or a clear Python exception, leaves its input as it was,
and leaves the object working."""

import math
import re
import sys

import numpy as np
import pytest

import qel

DEFAULTS = (1.5, 0.5, 0.0, 1.0)
INTEGRATION_BOUNDS = re.escape("The domain of integration is not sensible; please check the bounds.")
LOWER_BOUND = re.escape("Failed to find a suitable lower bound for PPF computation.")
UPPER_BOUND = re.escape("Failed to find a suitable upper bound for PPF computation.")
NOT_1D = re.escape("Input should be a 1-D NumPy array")
BAD_ARGUMENTS = "incompatible function arguments"
NEGATIVE_BESSEL = "argument x must be non-negative"
ZERO_BESSEL = "argument x must be positive"


def raises(error, pattern):
    return ("raises", error, pattern)


def equals(values):
    return ("equals", np.asarray(values, dtype=float))


def same_as(method, values):
    """The result of the same object on a clean float64 array."""
    return ("same_as", method, np.asarray(values, dtype=float))


def strided(values, step):
    base = np.zeros(len(values) * step)
    base[::step] = values
    return base[::step]


def zero_stride(value, count):
    return np.lib.stride_tricks.as_strided(np.array([value]), shape=(count,), strides=(0,))


def read_only(values):
    arr = np.array(values, dtype=float)
    arr.flags.writeable = False
    return arr


MAP = "qel_values_from_normal_values"

# (id, parameters, method, input, expected)
CASES = [
    # --- shape and type of the argument -------------------------------------
    ("2-D", DEFAULTS, "pdf", lambda: np.zeros((2, 3)), raises(RuntimeError, NOT_1D)),
    ("0-d array", DEFAULTS, "cdf", lambda: np.array(0.5), raises(RuntimeError, NOT_1D)),
    ("python float", DEFAULTS, "ppf", lambda: 0.5, raises(RuntimeError, NOT_1D)),
    ("2-D, map", DEFAULTS, MAP, lambda: np.zeros((1, 2)), raises(RuntimeError, NOT_1D)),
    ("text", DEFAULTS, "pdf", lambda: ["abc"], raises(TypeError, BAD_ARGUMENTS)),
    ("ragged", DEFAULTS, "cdf", lambda: [[1.0], [2.0, 3.0]], raises(TypeError, BAD_ARGUMENTS)),
    ("objects", DEFAULTS, "ppf", lambda: [object()], raises(TypeError, BAD_ARGUMENTS)),
    ("dict", DEFAULTS, MAP, lambda: {"x": 1.0}, raises(TypeError, BAD_ARGUMENTS)),
    ("numeric text", DEFAULTS, "pdf", lambda: np.array(["0.5", "-1"]), same_as("pdf", [0.5, -1.0])),
    ("bool", DEFAULTS, "pdf", lambda: np.array([True, False]), same_as("pdf", [1.0, 0.0])),
    ("uint64", DEFAULTS, "cdf", lambda: np.array([0, 2, 1], dtype=np.uint64), same_as("cdf", [0.0, 2.0, 1.0])),
    ("int8", DEFAULTS, MAP, lambda: np.array([-3, 0, 4], dtype=np.int8), same_as(MAP, [-3.0, 0.0, 4.0])),
    ("float16", DEFAULTS, "ppf", lambda: np.array([0.25, 0.75], dtype=np.float16), same_as("ppf", [0.25, 0.75])),
    ("byte-swapped", DEFAULTS, "pdf", lambda: np.array([0.1, -2.0], dtype=">f8"), same_as("pdf", [0.1, -2.0])),
    ("every third", DEFAULTS, "cdf", lambda: strided([0.1, -2.0, 4.0], 3), same_as("cdf", [0.1, -2.0, 4.0])),
    ("reversed", DEFAULTS, "ppf", lambda: np.array([0.9, 0.5, 0.1])[::-1], same_as("ppf", [0.1, 0.5, 0.9])),
    ("zero stride", DEFAULTS, MAP, lambda: zero_stride(1.25, 4), same_as(MAP, [1.25] * 4)),
    ("read-only", DEFAULTS, "pdf", lambda: read_only([0.1, 0.2]), same_as("pdf", [0.1, 0.2])),
    ("empty", DEFAULTS, "ppf", lambda: np.array([]), equals([])),
    ("result too large", DEFAULTS, "pdf", lambda: zero_stride(0.0, 2**40), raises(MemoryError, "Unable to allocate")),
    # --- NaN and infinities in the input ------------------------------------
    ("pdf nan inf", DEFAULTS, "pdf", lambda: [np.nan, np.inf, -np.inf], equals([np.nan, 0.0, 0.0])),
    ("cdf inf", DEFAULTS, "cdf", lambda: [np.inf, -np.inf], equals([1.0, 0.0])),
    ("cdf nan", DEFAULTS, "cdf", lambda: [0.0, np.nan], raises(ValueError, INTEGRATION_BOUNDS)),
    ("ppf nan", DEFAULTS, "ppf", lambda: [np.nan], raises(ValueError, INTEGRATION_BOUNDS)),
    ("ppf +inf", DEFAULTS, "ppf", lambda: [np.inf], raises(RuntimeError, UPPER_BOUND)),
    ("ppf -inf", DEFAULTS, "ppf", lambda: [-np.inf], raises(RuntimeError, LOWER_BOUND)),
    ("ppf above 1", DEFAULTS, "ppf", lambda: [0.5, 1.5], raises(RuntimeError, UPPER_BOUND)),
    ("map nan inf", DEFAULTS, MAP, lambda: [np.nan, np.inf, -np.inf], ("check", lambda r: np.isnan(r[0]) and r[1] > 11 and r[2] < -6)),
    # --- parameters that are not finite -------------------------------------
    ("a nan", (np.nan, 0.5, 0.0, 1.0), "pdf", lambda: [0.3], equals([np.nan])),
    ("a nan cdf", (np.nan, 0.5, 0.0, 1.0), "cdf", lambda: [-0.5, 0.3], equals([np.nan, np.nan])),
    ("a nan ppf", (np.nan, 0.5, 0.0, 1.0), "ppf", lambda: [0.3], equals([np.nan])),
    ("b nan", (1.5, np.nan, 0.0, 1.0), "cdf", lambda: [-0.5, 0.3], equals([np.nan, np.nan])),
    ("loc nan", (1.5, 0.5, np.nan, 1.0), "pdf", lambda: [0.3], equals([np.nan])),
    ("loc nan cdf", (1.5, 0.5, np.nan, 1.0), "cdf", lambda: [0.3], equals([np.nan])),
    ("loc nan cdf of nan", (1.5, 0.5, np.nan, 1.0), "cdf", lambda: [np.nan], raises(ValueError, INTEGRATION_BOUNDS)),
    ("loc nan map", (1.5, 0.5, np.nan, 1.0), MAP, lambda: [0.3], equals([np.nan])),
    ("scale nan", (1.5, 0.5, 0.0, np.nan), "ppf", lambda: [0.3], equals([np.nan])),
    ("scale nan ppf of nan", (1.5, 0.5, 0.0, np.nan), "ppf", lambda: [np.nan], raises(ValueError, INTEGRATION_BOUNDS)),
    ("a inf", (np.inf, 0.5, 0.0, 1.0), "pdf", lambda: [0.3], equals([np.nan])),
    ("loc inf", (1.5, 0.5, np.inf, 1.0), "pdf", lambda: [0.3, 1e3], equals([np.nan, np.nan])),
    ("scale inf", (1.5, 0.5, 0.0, np.inf), "cdf", lambda: [-0.5, 0.3], equals([np.nan, np.nan])),
    ("scale inf ppf", (1.5, 0.5, 0.0, np.inf), "ppf", lambda: [0.3], equals([np.nan])),
    # --- parameters out of their range --------------------------------------
    ("|b| > a", (1.5, 2.0, 0.0, 1.0), "pdf", lambda: [-1.0, 0.3], equals([np.nan, np.nan])),
    ("|b| > a cdf", (1.5, 2.0, 0.0, 1.0), "cdf", lambda: [-1.0, 0.3], equals([np.nan, np.nan])),
    ("|b| > a ppf above 1", (1.5, 2.0, 0.0, 1.0), "ppf", lambda: [0.5, 1.5], raises(RuntimeError, UPPER_BOUND)),
    ("|b| > a map", (1.5, 2.0, 0.0, 1.0), MAP, lambda: [0.0, 1.0], equals([np.nan, np.nan])),
    ("a = 0", (0.0, 0.0, 0.0, 1.0), "pdf", lambda: [0.3], raises(ValueError, ZERO_BESSEL)),
    ("a < 0", (-1.0, 0.0, 0.0, 1.0), "cdf", lambda: [0.3], raises(ValueError, NEGATIVE_BESSEL)),
    ("a < 0 map", (-1.0, 0.0, 0.0, 1.0), MAP, lambda: [0.3], raises(ValueError, NEGATIVE_BESSEL)),
    ("scale = 0", (1.5, 0.5, 0.0, 0.0), "pdf", lambda: [0.3], equals([np.nan])),
    ("scale = 0 ppf", (1.5, 0.5, 0.0, 0.0), "ppf", lambda: [0.3], equals([np.nan])),
    ("scale < 0", (1.5, 0.5, 0.0, -1.0), "ppf", lambda: [0.3], equals([np.nan])),
    ("scale < 0 pdf", (1.5, 0.5, 0.0, -1.0), "pdf", lambda: [0.3], equals([np.nan])),
    ("scale < 0 ppf below 0", (1.5, 0.5, 0.0, -1.0), "ppf", lambda: [-0.5], raises(RuntimeError, LOWER_BOUND)),
    # b = a at loc = the largest double (where an integration of the
    # density as written once found its midpoint overflowing).
    ("b = a at the largest loc", (5e-157, 5e-157, sys.float_info.max, 1.2e-28), "cdf",
     lambda: [sys.float_info.max], equals([np.nan])),
]


def outcome(q, method, x):
    try:
        return getattr(q, method)(x)
    except Exception as error:  # compared below
        return error


@pytest.mark.parametrize("name, params, method, make_input, expected", CASES, ids=[c[0] for c in CASES])
def test_bad_input(name, params, method, make_input, expected):
    q = qel.QEL(*params)
    x = make_input()
    snapshot = np.array(x, copy=True) if isinstance(x, np.ndarray) and x.size < 10**6 else None

    got = outcome(q, method, x)
    kind = expected[0]
    if kind == "raises":
        assert isinstance(got, expected[1]), got
        assert re.search(expected[2], str(got)), str(got)
    else:
        assert isinstance(got, np.ndarray) and got.dtype == np.float64, got
        if kind == "equals":
            np.testing.assert_array_equal(got, expected[1])
        elif kind == "same_as":
            np.testing.assert_array_equal(got, getattr(qel.QEL(*params), expected[1])(expected[2]))
        else:
            assert expected[1](got), got

    # The input is as it was, and the object answers the same way again.
    if snapshot is not None:
        np.testing.assert_array_equal(x, snapshot)
    again = outcome(q, method, x)
    if isinstance(got, Exception):
        assert type(again) is type(got) and str(again) == str(got)
    else:
        np.testing.assert_array_equal(again, got)


def test_complex_input_keeps_the_real_part_with_a_warning(default_qel):
    with pytest.warns(np.exceptions.ComplexWarning):
        got = default_qel.pdf(np.array([0.3 + 2j, -1.0 - 1j]))
    np.testing.assert_array_equal(got, default_qel.pdf([0.3, -1.0]))


def test_objects_work_after_failures():
    q = qel.QEL()
    expected = [q.pdf([0.2]), q.cdf([0.2]), q.ppf([0.2]), q.qel_values_from_normal_values([0.2])]
    for bad in [np.zeros((2, 2)), ["x"], [np.nan], [-1.0], [2.0]]:
        for method in ("pdf", "cdf", "ppf", MAP):
            outcome(q, method, bad)
    got = [q.pdf([0.2]), q.cdf([0.2]), q.ppf([0.2]), q.qel_values_from_normal_values([0.2])]
    for e, g in zip(expected, got):
        np.testing.assert_array_equal(e, g)


# Complex numbers anywhere SciPy raises TypeError for them (its messages
# vary with the path they take); they used to lose their imaginary parts,
# silently in the drop-in. The original four methods keep NumPy's reading
# with its warning, above.
COMPLEX_Z = np.array([0.2 + 2j, 0.3])
COMPLEX_IN_QEL = [
    ("logpdf", lambda q: q.logpdf(COMPLEX_Z)),
    ("sf", lambda q: q.sf(COMPLEX_Z)),
    ("isf", lambda q: q.isf([0.1 + 0j])),
    ("logcdf", lambda q: q.logcdf(COMPLEX_Z)),
    ("logsf", lambda q: q.logsf([1j])),
    ("partial_moment", lambda q: q.partial_moment(1, COMPLEX_Z)),
    ("expected_shortfall", lambda q: q.expected_shortfall(np.array([0.05 + 0j]))),
    ("fit", lambda q: qel.QEL.fit(np.linspace(-1.0, 1.0, 20) + 1j)),
    ("fit_summary", lambda q: qel.QEL.fit_summary(np.linspace(-1.0, 1.0, 20) + 1j)),
]


@pytest.mark.parametrize("name, call", COMPLEX_IN_QEL, ids=[row[0] for row in COMPLEX_IN_QEL])
def test_complex_input_to_the_added_methods_is_refused(name, call):
    with pytest.raises(TypeError, match="complex values are not accepted"):
        call(qel.QEL._quiet(*DEFAULTS))


# (id, call on a distribution with SciPy's interface)
COMPLEX_IN_DROP_IN = [
    ("cdf x", lambda d: d.cdf(COMPLEX_Z, 1.5, 0.5)),
    ("cdf python complex", lambda d: d.cdf(1 + 2j, 1.5, 0.5)),
    ("pdf complex64", lambda d: d.pdf(np.complex64(0.5), 1.5, 0.5)),
    ("sf a", lambda d: d.sf(0.3, 1.5 + 0j, 0.5)),
    ("isf b", lambda d: d.isf(0.3, 1.5, 0.5 + 0j)),
    ("logpdf scale", lambda d: d.logpdf(0.3, 1.5, 0.5, 0.0, np.array([1 + 1j]))),
    ("mean", lambda d: d.mean(1.5, [0.5 + 1j])),
    ("rvs", lambda d: d.rvs(np.array([1.5 + 0j]), 0.5, random_state=1)),
    ("frozen cdf", lambda d: d(1.5, 0.5).cdf([1j])),
    ("frozen parameter", lambda d: d(1.5 + 0j, 0.5).cdf(0.1)),
    ("fit", lambda d: d.fit(np.linspace(-1.0, 1.0, 20) + 1j)),
]


@pytest.mark.parametrize("name, call", COMPLEX_IN_DROP_IN, ids=[row[0] for row in COMPLEX_IN_DROP_IN])
def test_complex_input_to_the_drop_in_is_refused_as_scipy_refuses_it(name, call):
    from scipy import stats

    from qel_scipy import norminvgauss

    with pytest.raises(TypeError):
        call(stats.norminvgauss)
    with pytest.raises(TypeError, match="complex values are not accepted"):
        call(norminvgauss)
