"""What is not made of real numbers is refused, as SciPy refuses it: a
string, None, an arbitrary object, an array of strings or of dates, an
object array holding None, in every argument of every drop-in function and
every added QEL method, raise TypeError with one text (the four original
methods keep their conversion).  What SciPy takes (booleans, integers,
objects NumPy reads as numbers) is taken, as its float64 value.  Sizes
beyond what an array can hold are a ValueError in our words."""

import decimal
import math

import numpy as np
import pytest
import scipy.stats

import qel
import qel_arch
from qel_scipy import NormalInverseGaussian, norminvgauss

OUR_TEXT = "expected real numbers"


class HasFloat:
    def __float__(self):
        return 0.375


class HasArray:
    def __array__(self, dtype=None, copy=None):
        return np.array([0.25, 0.375])


BAD = {
    "str": "0.3",
    "bytes": b"0.3",
    "None": None,
    "object": object(),
    "list of str": ["0.3", "0.4"],
    "str array": np.array(["0.3"]),
    "object array with None": np.array([0.3, None], dtype=object),
    "datetime64": np.datetime64("2020-01-01"),
    "dict": {"a": 1},
}

# Each taken as NumPy's float64 conversion of it.
GOOD = {
    "bool": True,
    "bool array": np.array([True, False]),
    "int array": np.array([0, 1]),
    "float32": np.float32(0.375),
    "__array__": HasArray(),
    "__float__": HasFloat(),
    "Decimal": decimal.Decimal("0.375"),
    "object array of numbers": np.array([0.25, 0.375], dtype=object),
}

Q = qel.QEL._quiet(1.5, 0.5, 0.1, 1.2)
FROZEN = norminvgauss(1.5, 0.5, loc=0.1, scale=1.2)
PARAMETERS = (1.5, 0.5, 0.1, 1.2)


def with_argument(f, position):
    """f(v) -> f applied with v in place of argument `position` of
    (x, a, b, loc, scale)."""
    def call(v):
        args = [0.375, *PARAMETERS]
        args[position] = v
        return f(*args)
    return call


# name -> (ours(v), SciPy's counterpart(v) or None)
ENTRIES = {}
for method in ["pdf", "logpdf", "cdf", "logcdf", "sf", "logsf", "ppf", "isf"]:
    for position, argument in enumerate(["x", "a", "b", "loc", "scale"]):
        ENTRIES[f"norminvgauss.{method} {argument}"] = (
            with_argument(getattr(norminvgauss, method), position),
            with_argument(getattr(scipy.stats.norminvgauss, method), position),
        )
    ENTRIES[f"frozen.{method}"] = (getattr(FROZEN, method), getattr(scipy.stats.norminvgauss(*PARAMETERS), method))
    ENTRIES[f"frozen with a bad a .{method}"] = (
        lambda v, m=method: getattr(norminvgauss(v, 0.5), m)(0.375),
        lambda v, m=method: getattr(scipy.stats.norminvgauss(v, 0.5), m)(0.375),
    )
for method in ["mean", "var", "std", "median", "entropy", "stats", "support"]:
    ENTRIES[f"norminvgauss.{method} a"] = (
        lambda v, m=method: getattr(norminvgauss, m)(v, 0.5),
        lambda v, m=method: getattr(scipy.stats.norminvgauss, m)(v, 0.5),
    )
ENTRIES.update({
    "norminvgauss.moment a": (lambda v: norminvgauss.moment(3, v, 0.5), lambda v: scipy.stats.norminvgauss.moment(3, v, 0.5)),
    "norminvgauss.interval confidence": (lambda v: norminvgauss.interval(v, 1.5, 0.5),
                                         lambda v: scipy.stats.norminvgauss.interval(v, 1.5, 0.5)),
    "norminvgauss.rvs loc": (lambda v: norminvgauss.rvs(1.5, 0.5, loc=v, random_state=1),
                             lambda v: scipy.stats.norminvgauss.rvs(1.5, 0.5, loc=v, random_state=1)),
    "norminvgauss.nnlf x": (lambda v: norminvgauss.nnlf(PARAMETERS, v), lambda v: scipy.stats.norminvgauss.nnlf(PARAMETERS, v)),
    "norminvgauss.fit data": (lambda v: norminvgauss.fit(v), None),
    "family.cdf x": (lambda v: scipy.stats.make_distribution(NormalInverseGaussian())(a=1.5, b=0.5).cdf(v),
                     lambda v: scipy.stats.Normal().cdf(v)),
    "QEL.logpdf": (Q.logpdf, None),
    "QEL.sf": (Q.sf, None),
    "QEL.isf": (Q.isf, None),
    "QEL.logcdf": (Q.logcdf, None),
    "QEL.logsf": (Q.logsf, None),
    "QEL.partial_moment z": (lambda v: Q.partial_moment(2, v), None),
    "QEL.expected_shortfall q": (Q.expected_shortfall, None),
    "QEL.fit data": (qel.QEL.fit, None),
    "qel_arch expected_shortfall q": (lambda v: qel_arch.NormalInverseGaussian().expected_shortfall(v, [1.5, 0.3]), None),
})
if hasattr(qel.QEL, "fit_summary"):
    ENTRIES["QEL.fit_summary data"] = (qel.QEL.fit_summary, None)

# Where qel's own text is not the one raised: SciPy's infrastructure checks
# the family's arguments first, and SciPy's machinery its own.
SCIPY_WORDS = {"family.cdf x"}


@pytest.mark.parametrize("entry", sorted(ENTRIES))
@pytest.mark.parametrize("kind", sorted(BAD))
def test_non_numbers_raise_type_error(entry, kind):
    ours, theirs = ENTRIES[entry]
    value = BAD[kind]
    with pytest.raises(TypeError) as error:
        ours(value)
    if entry not in SCIPY_WORDS:
        assert OUR_TEXT in str(error.value)
    if theirs is not None:
        with pytest.raises(TypeError):
            theirs(value)


def as_float(value):
    return np.asarray(value, dtype=float) if not isinstance(value, HasArray) else np.array([0.25, 0.375])


# Entries whose argument is a point or a probability, where every good value
# is in the domain.
POINT_ENTRIES = [name for name in ENTRIES if any(name.startswith(p) for p in ("QEL.", "frozen.")) and
                 not name.startswith("QEL.fit")] + [f"norminvgauss.{m} x" for m in ["pdf", "cdf", "sf", "ppf"]]


@pytest.mark.parametrize("entry", sorted(POINT_ENTRIES))
@pytest.mark.parametrize("kind", sorted(GOOD))
def test_what_numpy_reads_as_numbers_is_taken(entry, kind):
    ours, _ = ENTRIES[entry]
    value = GOOD[kind]
    got = ours(value)
    expected = ours(as_float(value))
    np.testing.assert_array_equal(np.asarray(got, dtype=float), np.asarray(expected, dtype=float))


@pytest.mark.parametrize("method", ["pdf", "cdf", "ppf", "qel_values_from_normal_values"])
def test_the_original_methods_keep_their_conversion(method):
    """The four original methods convert as pybind11's forcecast array does:
    an array of numeric strings is read as its numbers."""
    fn = getattr(Q, method)
    np.testing.assert_array_equal(fn(np.array(["0.25", "0.375"])), fn(np.array([0.25, 0.375])))


@pytest.mark.parametrize("size", [2**70, (2**40, 2**40), 2**62, (3, 2**61), (2**63 - 1,)], ids=str)
def test_sizes_beyond_an_array_raise_value_error(size):
    for draw in (lambda: norminvgauss.rvs(1.5, 0.5, size=size), lambda: Q.rvs(size)):
        with pytest.raises(ValueError, match="size is more than an array of float64 can hold"):
            draw()
    with pytest.raises(ValueError):
        scipy.stats.norminvgauss.rvs(1.5, 0.5, size=size)


@pytest.mark.parametrize("size", [-1, (2, -3), -(2**70)], ids=str)
def test_negative_sizes_raise_value_error(size):
    with pytest.raises(ValueError, match="size must not be negative"):
        Q.rvs(size)


def test_complex_numbers_keep_their_text():
    with pytest.raises(TypeError, match="complex values are not accepted"):
        norminvgauss.cdf(np.array([0.3, 1j], dtype=object), 1.5, 0.5)
    assert math.isfinite(norminvgauss.cdf(np.array([0.3, 1], dtype=object), 1.5, 0.5)[1])
