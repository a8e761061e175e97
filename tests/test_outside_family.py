"""Parameter sets outside the family (a <= 0, |b| >= a, scale <= 0, loc or
scale not finite, any NaN): every method of every entry point gives NaN,
never a number that could pass for a density, a probability or a quantile.
The only errors are those the four original methods have always raised:
the input's own (cdf and ppf of NaN, ppf of p outside [0, 1]) and, where
a <= 0, the Bessel function's domain error wherever the method evaluates
the density (pdf at x; cdf strictly between its cut-offs loc -+ 60 |scale|;
ppf and the map at loc, where their search starts)."""

import math
import re

import numpy as np
import pytest

import qel

INTEGRATION_BOUNDS = ("Error in function tanh_sinh<double>::integrate: The domain of integration is not sensible; "
                      "please check the bounds.")
LOWER_BOUND = "Failed to find a suitable lower bound for PPF computation."
UPPER_BOUND = "Failed to find a suitable upper bound for PPF computation."
BESSEL = ("Error in function boost::math::bessel_kn<long double>(long double,long double): Got x = {}, but argument x "
          "must be {}, complex number result not supported.")
MAP = "qel_values_from_normal_values"
NAN = float("nan")
INF = float("inf")


def bessel_error(a, loc, scale, x):
    """The density's error at x, its argument a sqrt(1 + y^2) formed as the
    density as written forms it and printed to 17 significant digits."""
    y = (x - loc) * (1.0 / scale)
    z = a * math.sqrt(y * y + 1.0)
    text = "-0" if z == 0 and math.copysign(1.0, z) < 0 else "%.17g" % z
    return ValueError, BESSEL.format(text, "non-negative" if z < 0 else "positive")


# Sets with a > 0 or a NaN: NaN from everything.
NAN_SETS = [
    (1.5, 0.5, 0.0, -1.0), (1.5, 0.5, 0.0, 0.0), (1.5, 0.5, 0.0, -0.0), (1.5, 0.5, 0.0, INF), (1.5, 0.5, 0.0, NAN),
    (1.5, 0.5, NAN, 1.0), (1.5, 0.5, INF, 1.0), (1.5, 0.5, -INF, 1.0), (NAN, 0.0, 0.0, 1.0), (1.5, NAN, 0.0, 1.0),
    (INF, 0.5, 0.0, 1.0), (1.0, 2.0, 0.0, 1.0), (1.0, 1.0, 0.0, 1.0), (1.0, -1.0, 0.0, 1.0), (1.0, INF, 0.0, 1.0),
    # Where the density as written overflowed K1 (an OverflowError before).
    (1e-310, 2e-310, 0.0, 1.0),
    # Where the quadrature of the density as written found its bounds' midpoint overflowing.
    (5e-157, 5e-157, 1.7976931348623157e308, 1.2e-28),
]
XS = [-1e3, -60.0, -1.0, -1e-300, 0.0, 0.3, 1.0, 60.0, 1e3, -INF, INF]
PS = [0.0, 1e-300, 0.3, 0.5, 0.9, 1.0]


def outcome(call):
    try:
        return call()
    except Exception as error:  # compared below
        return error


def assert_all_nan(result, what):
    assert not isinstance(result, Exception), (what, result)
    assert np.all(np.isnan(np.asarray(result, dtype=float))), (what, result)


def assert_raises(result, error, message, what):
    assert isinstance(result, error) and str(result) == message, (what, type(result), str(result))


ORIGINAL_INPUT_ERRORS = [
    ("cdf", [NAN], ValueError, INTEGRATION_BOUNDS),
    ("cdf", [0.3, NAN], ValueError, INTEGRATION_BOUNDS),
    ("ppf", [NAN], ValueError, INTEGRATION_BOUNDS),
    ("ppf", [-0.5], RuntimeError, LOWER_BOUND),
    ("ppf", [-INF], RuntimeError, LOWER_BOUND),
    ("ppf", [1.5], RuntimeError, UPPER_BOUND),
    ("ppf", [INF], RuntimeError, UPPER_BOUND),
    # The first failing element's, as for a valid set.
    ("ppf", [0.3, 1.5, -0.5], RuntimeError, UPPER_BOUND),
]


@pytest.mark.parametrize("params", NAN_SETS, ids=str)
def test_the_original_methods_give_nan_or_their_inputs_errors(params):
    q = qel.QEL._quiet(*params)
    for method, argument in (("pdf", XS + [NAN]), ("cdf", XS), ("ppf", PS), (MAP, [-40.0, -6.0, 0.0, 6.0, 40.0, NAN, INF])):
        assert_all_nan(outcome(lambda: getattr(q, method)(argument)), method)
    for method, argument, error, message in ORIGINAL_INPUT_ERRORS:
        assert_raises(outcome(lambda: getattr(q, method)(argument)), error, message, (method, argument))
    # No spline is built for such a set: its map has nothing to interpolate.
    assert q.__getstate__()[5] is None


ADDED = [
    ("logpdf", lambda q: q.logpdf(XS + [NAN])),
    ("sf", lambda q: q.sf(XS + [NAN])),
    ("logcdf", lambda q: q.logcdf(XS + [NAN])),
    ("logsf", lambda q: q.logsf(XS + [NAN])),
    ("isf", lambda q: q.isf(PS + [NAN, -0.5, 1.5])),
    ("partial_moment", lambda q: [q.partial_moment(n, XS) for n in (0, 1, 2)]),
    ("expected_shortfall", lambda q: q.expected_shortfall([0.01, 0.5, 1.0])),
    ("moments", lambda q: [q.mean(), q.var(), q.std(), q.median(), *q.stats("mvsk")]),
]


@pytest.mark.parametrize("params", NAN_SETS + [(0.0, 0.0, 0.0, 1.0), (-1.0, 0.0, 0.0, 1.0)], ids=str)
@pytest.mark.parametrize("name, call", ADDED, ids=[row[0] for row in ADDED])
def test_the_added_methods_give_nan(params, name, call):
    assert_all_nan(outcome(lambda: call(qel.QEL._quiet(*params))), name)


@pytest.mark.parametrize("params", NAN_SETS + [(0.0, 0.0, 0.0, 1.0), (-1.0, 0.0, 0.0, 1.0), (-1.5, 0.5, 0.0, -1.0)],
                         ids=str)
def test_the_drop_in_gives_nan(params):
    """Every row of the method table, through the native entry point, the
    public functions and a frozen distribution."""
    from qel_scipy import norminvgauss

    a, b, loc, scale = params
    frozen = norminvgauss(a, b, loc, scale)
    for name, argument, _ in qel.QEL._methods():
        values = {"x": XS + [NAN], "q": PS + [NAN, -0.5]}.get(argument, [0.0])
        assert_all_nan(outcome(lambda: qel.QEL._evaluate(name, np.array(values), a, b, loc, scale)), name)
        if argument == "internal":
            continue
        if argument == "statistic":
            assert_all_nan(outcome(lambda: getattr(norminvgauss, name)(a, b, loc, scale)), name)
            assert_all_nan(outcome(lambda: getattr(frozen, name)()), ("frozen", name))
        else:
            assert_all_nan(outcome(lambda: getattr(norminvgauss, name)(values, a, b, loc, scale)), name)
            assert_all_nan(outcome(lambda: getattr(frozen, name)(values)), ("frozen", name))


def test_the_garch_log_likelihood_is_nan():
    """qel_arch's one native call outside arch's own parameter checks."""
    x, v = np.array([0.1, -0.2, 3.0]), np.array([1.0, 2.0, 0.5])
    for params in [(1.0, 2.0, 0.0, 1.0), (-1.0, 0.0, 0.0, 1.0), (1.5, 0.5, 0.0, -1.0), (NAN, 0.0, 0.0, 1.0)]:
        assert math.isnan(qel.QEL._log_likelihood(x, v, *params)), params


# (parameters with a <= 0, method, input, expected: "nan" or (error, message))
def bessel(params, x):
    return bessel_error(params[0], params[2], params[3], x)


A_NEGATIVE = (-1.0, 0.0, 0.0, 1.0)
A_ZERO = (0.0, 0.0, 0.0, 1.0)
A_MINUS_ZERO = (-0.0, 0.3, 0.0, 1.0)
A_NEGATIVE_PLACED = (-1.5, 0.5, 2.0, 3.0)
A_NEGATIVE_MIRRORED = (-1.5, 0.5, 0.0, -1.0)  # a negative scale as well
A_NEGATIVE_NO_SCALE = (-1.0, 0.0, 0.0, 0.0)
A_NEGATIVE_NAN_LOC = (-1.0, 0.0, NAN, 1.0)
A_NEGATIVE_INFINITE = (-INF, 0.0, 0.0, 1.0)
BESSEL_CASES = [
    # pdf: at every x whose argument is a number.
    (A_NEGATIVE, "pdf", [0.3], bessel(A_NEGATIVE, 0.3)),
    (A_NEGATIVE, "pdf", [-1e3], bessel(A_NEGATIVE, -1e3)),
    (A_NEGATIVE, "pdf", [INF], (ValueError, BESSEL.format("-inf", "non-negative"))),
    (A_NEGATIVE, "pdf", [NAN], "nan"),
    (A_ZERO, "pdf", [0.3], bessel(A_ZERO, 0.3)),
    (A_ZERO, "pdf", [INF], "nan"),  # 0 times an infinite s
    (A_MINUS_ZERO, "pdf", [5.0], (ValueError, BESSEL.format("-0", "positive"))),
    (A_NEGATIVE_PLACED, "pdf", [-4.0], bessel(A_NEGATIVE_PLACED, -4.0)),
    (A_NEGATIVE_MIRRORED, "pdf", [0.5], bessel(A_NEGATIVE_MIRRORED, 0.5)),
    (A_NEGATIVE_NO_SCALE, "pdf", [0.3], (ValueError, BESSEL.format("-inf", "non-negative"))),
    (A_NEGATIVE_NAN_LOC, "pdf", [0.3], "nan"),
    (A_NEGATIVE_INFINITE, "pdf", [0.3], (ValueError, BESSEL.format("-inf", "non-negative"))),
    # cdf: strictly between the cut-offs loc -+ 60 |scale| (the argument at
    # x), NaN at and beyond them; NaN x is the quadrature's error first.
    (A_NEGATIVE, "cdf", [0.3], bessel(A_NEGATIVE, 0.3)),
    (A_NEGATIVE, "cdf", [59.0], bessel(A_NEGATIVE, 59.0)),
    (A_NEGATIVE, "cdf", [-60.0, 60.0, -61.0, 1e3, -INF, INF], "nan"),
    (A_NEGATIVE, "cdf", [NAN], (ValueError, INTEGRATION_BOUNDS)),
    (A_ZERO, "cdf", [-0.5], bessel(A_ZERO, -0.5)),
    (A_NEGATIVE_PLACED, "cdf", [-150.0], bessel(A_NEGATIVE_PLACED, -150.0)),
    (A_NEGATIVE_PLACED, "cdf", [-178.0, 182.0, 1e4], "nan"),
    (A_NEGATIVE_MIRRORED, "cdf", [0.3], bessel(A_NEGATIVE_MIRRORED, 0.3)),
    (A_NEGATIVE_NO_SCALE, "cdf", [0.3, 0.0, -1.0], "nan"),
    (A_NEGATIVE_NAN_LOC, "cdf", [0.3], "nan"),
    # ppf: p outside [0, 1] and NaN as for any set; in [0, 1], what cdf
    # raises at loc, where the argument is a itself.
    (A_NEGATIVE, "ppf", [0.3], bessel(A_NEGATIVE, 0.0)),
    (A_NEGATIVE, "ppf", [0.0, 1.0], bessel(A_NEGATIVE, 0.0)),
    (A_NEGATIVE, "ppf", [-0.5], (RuntimeError, LOWER_BOUND)),
    (A_NEGATIVE, "ppf", [1.5], (RuntimeError, UPPER_BOUND)),
    (A_NEGATIVE, "ppf", [NAN], (ValueError, INTEGRATION_BOUNDS)),
    (A_ZERO, "ppf", [0.5], bessel(A_ZERO, 0.0)),
    (A_NEGATIVE_PLACED, "ppf", [0.9], bessel(A_NEGATIVE_PLACED, 2.0)),
    (A_NEGATIVE_MIRRORED, "ppf", [0.3], bessel(A_NEGATIVE_MIRRORED, 0.0)),
    (A_NEGATIVE_NO_SCALE, "ppf", [0.3], "nan"),
    (A_NEGATIVE_NAN_LOC, "ppf", [0.3], "nan"),
    # The map: its knots' quantiles, so ppf's error.
    (A_NEGATIVE, MAP, [0.0], bessel(A_NEGATIVE, 0.0)),
    (A_NEGATIVE_PLACED, MAP, [], bessel(A_NEGATIVE_PLACED, 2.0)),
    (A_NEGATIVE_NO_SCALE, MAP, [0.0, 7.0, NAN], "nan"),
    (A_NEGATIVE_NAN_LOC, MAP, [0.0], "nan"),
]


@pytest.mark.parametrize("params, method, x, expected", BESSEL_CASES,
                         ids=[f"{c[0]} {c[1]} {c[2]}" for c in BESSEL_CASES])
def test_a_at_most_0_raises_the_bessel_error_where_the_density_is_evaluated(params, method, x, expected):
    q = qel.QEL._quiet(*params)
    for _ in range(2):  # and again, the same
        got = outcome(lambda: getattr(q, method)(x))
        if expected == "nan":
            assert_all_nan(got, method)
        else:
            assert_raises(got, *expected, (params, method, x))


@pytest.mark.parametrize(
    "params, method, x",
    [
        # Numbers that looked like probabilities, densities and quantiles.
        ((1.5, 0.5, 0.0, -1.0), "cdf", [0.3]),
        ((NAN, 0.0, 0.0, 1.0), "cdf", [0.3]),
        ((1.5, 0.5, 0.0, -1.0), "pdf", [0.3, -1.0]),
        ((1.0, 2.0, 0.0, 1.0), MAP, [0.0, 1.0]),
        ((1.0, 2.0, 0.0, 1.0), "ppf", [0.0, 0.3, 1.0]),
        ((1.0, 1.0, 0.0, 1.0), "cdf", [0.3]),
        ((1.5, 0.5, 0.0, INF), "pdf", [0.3]),
    ],
)
def test_no_plausible_numbers_for_impossible_sets(params, method, x):
    assert_all_nan(getattr(qel.QEL._quiet(*params), method)(x), method)
