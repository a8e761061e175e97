"""The tail methods beside the four originals: logpdf, sf, isf, logcdf and
logsf, against stored mpmath tail integrals, through the identities that
tie them to each other and to pdf and cdf, and with SciPy's conventions for
invalid parameters."""

import math

import mpmath
import numpy as np
import pytest

import qel

from conftest import DBL_MIN, digests_with_one_and_two_threads, group_by_params, load_reference, reference_pdf

TAILS = group_by_params(load_reference("tails") + load_reference("far"))
FAR = group_by_params(load_reference("far"))
TAIL_METHODS = ("logpdf", "sf", "isf", "logcdf", "logsf")


@pytest.mark.parametrize("params", sorted(TAILS), ids=str)
def test_sf_and_log_tails_against_mpmath(params):
    rows = TAILS[params]
    q = qel.QEL(*params)
    x = np.array([row["x"] for row in rows])
    sf, logcdf, logsf = q.sf(x), q.logcdf(x), q.logsf(x)
    for row, s, lc, ls in zip(rows, sf, logcdf, logsf):
        lower, upper = mpmath.mpf(row["lower"]), mpmath.mpf(row["upper"])
        if upper >= DBL_MIN:
            assert abs(s / upper - 1) <= 1e-10, (row["x"], s, upper)
        for got, exact in ((lc, mpmath.log(lower)), (ls, mpmath.log(upper))):
            assert abs(got - exact) <= 1e-10 * max(1, abs(exact)), (row["x"], got, exact)


@pytest.mark.parametrize(
    "params, x",
    [
        ((1.5, 0.5, 0.0, 1.0), [-1e4, -700.0, -30.0, 0.0, 1.0, 40.0, 700.0, 1e4, 1e7]),
        ((50.0, 49.0, 0.0, 1.0), [-8.0, 4.9, 30.0]),
        ((0.002, 0.001, 0.0, 1.0), [-1e5, 0.0, 4e5]),
        ((1.0, -0.9, 1e4, 1e-3), [1e4 - 0.5, 1e4, 1e4 + 0.01]),
    ],
    ids=str,
)
def test_logpdf_against_mpmath_and_pdf(params, x):
    q = qel.QEL(*params)
    got = q.logpdf(x)
    pdf = q.pdf(x)
    for xi, gi, di in zip(x, got, pdf):
        exact = mpmath.log(reference_pdf(*params, xi))
        assert abs(gi - exact) <= 1e-10 * max(1, abs(exact)), (xi, gi, exact)
        if DBL_MIN <= di:
            assert abs(gi - math.log(di)) <= 1e-14 * max(1.0, abs(gi)), (xi, gi, math.log(di))
    assert list(q.logpdf([-np.inf, np.inf])) == [-np.inf, -np.inf]


@pytest.mark.parametrize("params", [(1.5, 0.5, 0.0, 1.0), (0.1, 0.09, 0.0, 1.0), (0.8, -0.3, 2.0, 3.0),
                                    (1000.0, 999.0, 0.0, 1.0), (50.0, -49.0, -5.0, 0.5)], ids=str)
def test_identities_between_the_tails(params):
    q = qel.QEL(*params)
    p = np.linspace(0.001, 0.999, 41)
    x = q.ppf(p)
    # In the body the two tails are two integrals that must add up to 1.
    assert np.max(np.abs(q.cdf(x) + q.sf(x) - 1)) <= 2e-12
    np.testing.assert_allclose(np.exp(q.logcdf(x)), q.cdf(x), rtol=1e-11)
    np.testing.assert_allclose(np.exp(q.logsf(x)), q.sf(x), rtol=1e-11)
    # isf inverts sf, from the body to the smallest normal double.
    tail = np.concatenate([[0.5, 0.1], 10.0 ** -np.arange(2.0, 301.0, 11.0), [DBL_MIN]])
    back = q.sf(q.isf(tail))
    assert np.all(np.abs(back / tail - 1) <= 1e-10), np.max(np.abs(back / tail - 1))
    np.testing.assert_allclose(q.isf(q.sf(x)), x, rtol=1e-9, atol=1e-9 * params[3])
    assert list(q.isf([0.0, 1.0])) == [np.inf, -np.inf]


def test_tail_risk_example():
    # A 1e-9 exceedance: sf(x) for a loss level, and the level for 1e-9.
    q = qel.QEL(1.5, 0.5)
    level = q.isf([1e-9])[0]
    assert abs(q.sf([level])[0] / 1e-9 - 1) <= 1e-10
    assert q.cdf([level])[0] == pytest.approx(1 - 1e-9, abs=2e-12)


@pytest.mark.parametrize(
    "params",
    [(0.0, 0.0, 0.0, 1.0), (-1.0, 0.0, 0.0, 1.0), (1.5, 1.5, 0.0, 1.0), (1.5, -2.0, 0.0, 1.0), (1.5, 0.5, 0.0, 0.0),
     (1.5, 0.5, 0.0, -1.0), (np.nan, 0.5, 0.0, 1.0), (1.5, 0.5, np.inf, 1.0), (1.5, 0.5, 0.0, np.inf)],
    ids=str,
)
def test_invalid_parameters_give_nan(params):
    q = qel.QEL(*params)
    for method in TAIL_METHODS:
        assert np.all(np.isnan(getattr(q, method)([0.1, 0.5, 3.0]))), method


def test_nan_in_nan_out_and_the_frame(default_qel):
    for method in TAIL_METHODS:
        fn = getattr(default_qel, method)
        got = fn([0.25, np.nan])
        assert np.isnan(got[1]) and not np.isnan(got[0]), method
        assert fn(np.array([])).shape == (0,)
        assert fn(np.full((2, 2), 0.25)).shape == (2, 2) and type(fn(0.25)) is np.float64
        with pytest.raises(TypeError, match="expected real numbers"):
            fn(["not a number"])
        strided = np.linspace(0.05, 0.95, 20)[::-3]
        np.testing.assert_array_equal(fn(strided), fn(strided.copy()))
    np.testing.assert_array_equal(default_qel.sf(x=[1.0]), default_qel.sf([1.0]))
    np.testing.assert_array_equal(default_qel.isf(q=[0.1]), default_qel.isf([0.1]))
    assert np.all(np.isnan(default_qel.isf([-0.1, 1.1, np.inf])))


THREADS_SCRIPT = """
import hashlib, numpy as np, qel
digest = hashlib.sha256()
x = np.linspace(-50, 50, 2001)
for params in [(1.5, 0.5, 0.0, 1.0), (0.1, 0.09, 0.0, 1.0), (1000.0, 999.0, 0.0, 1.0)]:
    q = qel.QEL(*params)
    for values in (q.logpdf(x), q.sf(x), q.logcdf(x), q.logsf(x), q.isf(np.linspace(0, 1, 501))):
        digest.update(values.tobytes())
print("DIGEST", digest.hexdigest())
"""


def test_same_results_with_one_and_two_threads():
    one, two = digests_with_one_and_two_threads(THREADS_SCRIPT)
    assert one and one == two
