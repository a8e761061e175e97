"""The frame shared by the array methods: conversion, layout, the result
array and the errors raised from inside the parallel loop."""


import numpy as np
import pytest

import qel

from conftest import run_python

# Each method with inputs inside its domain.
METHODS = {
    "pdf": np.linspace(-4.0, 6.0, 37),
    "cdf": np.linspace(-4.0, 6.0, 37),
    "ppf": np.linspace(0.01, 0.99, 37),
    "qel_values_from_normal_values": np.linspace(-6.0, 6.0, 37),
    "logpdf": np.linspace(-4.0, 6.0, 37),
    "sf": np.linspace(-4.0, 6.0, 37),
    "isf": np.linspace(0.01, 0.99, 37),
    "logcdf": np.linspace(-4.0, 6.0, 37),
    "logsf": np.linspace(-4.0, 6.0, 37),
}


# The four original methods take one-dimensional arrays only; the methods
# added beside them take scalars and any shape.
ORIGINAL = ["pdf", "cdf", "ppf", "qel_values_from_normal_values"]
ADDED = sorted(set(METHODS) - set(ORIGINAL))


@pytest.fixture(params=sorted(METHODS))
def method(request):
    return request.param


@pytest.fixture(params=ORIGINAL)
def original(request):
    return request.param


def call(q, name, x):
    return getattr(q, name)(x)


def test_result_is_new_contiguous_float64(default_qel, method):
    x = METHODS[method].copy()
    before = x.copy()
    out = call(default_qel, method, x)
    assert out.dtype == np.float64 and out.shape == x.shape
    assert out.flags.c_contiguous and out.flags.writeable and out.flags.owndata
    assert not np.shares_memory(out, x)
    np.testing.assert_array_equal(x, before)


def test_misaligned_input_is_read_in_place(default_qel, method):
    # Arrays out of a pickle's out-of-band buffer (as Dask ships them) can
    # start at an odd address; NumPy allows that and so does the frame.
    values = METHODS[method]
    raw = np.zeros(values.size * 8 + 1, dtype=np.uint8)
    misaligned = raw[1:].view(np.float64)
    misaligned[:] = values
    assert not misaligned.flags.aligned
    np.testing.assert_array_equal(call(default_qel, method, misaligned), call(default_qel, method, values.copy()))


def test_layouts_read_through_strides(default_qel, method):
    base = np.repeat(METHODS[method], 2)
    expected = call(default_qel, method, np.ascontiguousarray(base[::2]))
    views = {
        "every second": base[::2],
        "reversed": np.ascontiguousarray(base[::2])[::-1],
        "column of 2-D": np.ascontiguousarray(np.stack([base[::2], base[::2]], axis=1))[:, 1],
    }
    for name, view in views.items():
        want = expected[::-1] if name == "reversed" else expected
        np.testing.assert_array_equal(call(default_qel, method, view), want, err_msg=name)
    zero_stride = np.lib.stride_tricks.as_strided(base[3:4], shape=(5,), strides=(0,))
    np.testing.assert_array_equal(call(default_qel, method, zero_stride), np.full(5, call(default_qel, method, base[3:4])[0]))


def test_read_only_and_other_dtypes_and_sequences(default_qel, method):
    x = METHODS[method][:4].copy()
    expected = call(default_qel, method, x)
    frozen = x.copy()
    frozen.flags.writeable = False
    np.testing.assert_array_equal(call(default_qel, method, frozen), expected)
    np.testing.assert_array_equal(call(default_qel, method, list(x)), expected)
    np.testing.assert_array_equal(call(default_qel, method, tuple(x)), expected)
    np.testing.assert_array_equal(call(default_qel, method, x.astype(">f8")), expected)
    ints = np.array([0, 1, 1], dtype=np.int32)
    np.testing.assert_array_equal(call(default_qel, method, ints), call(default_qel, method, ints.astype(float)))
    narrow = x.astype(np.float32)
    np.testing.assert_array_equal(call(default_qel, method, narrow), call(default_qel, method, narrow.astype(float)))


def test_empty_input(default_qel, method):
    out = call(default_qel, method, np.array([]))
    assert out.shape == (0,) and out.dtype == np.float64


@pytest.mark.parametrize("bad", [np.zeros((2, 3)), np.zeros((1, 1, 1)), 0.5, np.float64(1.0), [[0.1, 0.2]], None])
def test_not_one_dimensional(default_qel, original, bad):
    with pytest.raises(RuntimeError) as caught:
        call(default_qel, original, bad)
    assert str(caught.value) == "Input should be a 1-D NumPy array"


# (input, how it is laid out for the one-dimensional call it must equal)
SHAPED = [
    ("python float", lambda v: float(v[5]), lambda v: v[5:6]),
    ("python int", lambda v: int(v[5] > 0.5), lambda v: np.array([float(v[5] > 0.5)])),
    ("numpy float32 scalar", lambda v: np.float32(v[5]), lambda v: np.array([np.float32(v[5])], dtype=float)),
    ("0-d array", lambda v: np.array(v[5]), lambda v: v[5:6]),
    ("2-D", lambda v: v[:36].reshape(4, 9), lambda v: v[:36]),
    ("3-D, Fortran order", lambda v: np.asfortranarray(v[:36].reshape(2, 3, 6)),
     lambda v: v[:36].reshape(2, 3, 6).ravel()),
    ("nested lists", lambda v: v[:6].reshape(2, 3).tolist(), lambda v: v[:6]),
    ("empty 2-D", lambda v: np.zeros((0, 4)), lambda v: np.zeros(0)),
]


@pytest.mark.parametrize("name, make, flat", SHAPED, ids=[c[0] for c in SHAPED])
@pytest.mark.parametrize("added", ADDED)
def test_added_methods_take_scalars_and_any_shape(default_qel, added, name, make, flat):
    """A numpy.float64 for a scalar, else an array of the input's shape,
    holding what the one-dimensional call gives for the same elements in C
    order, bit for bit."""
    values = METHODS[added]
    given = make(values)
    out = call(default_qel, added, given)
    expected = call(default_qel, added, flat(values))
    if np.ndim(given) == 0:
        assert type(out) is np.float64
        assert out == expected[0] or (np.isnan(out) and np.isnan(expected[0]))
    else:
        assert type(out) is np.ndarray and out.dtype == np.float64 and out.shape == np.shape(given)
        np.testing.assert_array_equal(out.ravel(), expected)


@pytest.mark.parametrize("bad", [["0.1", "x"], [object()], {"a": 1}])
def test_unconvertible_input(default_qel, method, bad):
    """The originals refuse what is not a float64 array as pybind11 words
    it; the added methods refuse what is not made of real numbers with a
    TypeError, as SciPy's distributions (and the drop-in) do."""
    if method in ORIGINAL:
        with pytest.raises(TypeError, match="incompatible function arguments"):
            call(default_qel, method, bad)
        return
    with pytest.raises(TypeError, match="expected real numbers"):
        call(default_qel, method, bad)


def test_error_of_the_smallest_failing_index():
    # With a < 0 every element but NaN fails; the message names z = a*s of
    # the element, so it tells which element's error reached Python.
    q = qel.QEL(-1.0, 0.0)
    x = np.concatenate([[np.nan, np.nan, 3.0], np.linspace(5.0, 9.0, 10001)])
    with pytest.raises(ValueError, match=r"Got x = -3\.1622776601683795,"):
        q.pdf(x)


def test_results_do_not_depend_on_thread_count():
    code = """
        import sys, numpy as np, qel
        q = qel.QEL(1.7, -0.6, 0.3, 1.4)
        x = np.linspace(-30.0, 30.0, 2001)
        p = np.linspace(0.0, 1.0, 201)
        v = np.linspace(-6.0, 6.0, 2001)
        for values in (q.pdf(x), q.cdf(x), q.ppf(p), q.qel_values_from_normal_values(v)):
            print(values.tobytes().hex())
    """
    one = run_python(code, threads=1).stdout.splitlines()
    two = run_python(code, threads=2).stdout.splitlines()
    assert one[0].endswith("and 1 Threads.") and two[0].endswith("and 2 Threads.")
    assert one[1:] == two[1:] and len(one) == 5
