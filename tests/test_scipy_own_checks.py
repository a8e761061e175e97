"""SciPy's own tests of scipy.stats.norminvgauss, run unchanged against
qel_scipy.norminvgauss: the installed scipy.stats.tests modules are
imported and their test functions called with qel's family put in
SciPy's place (scipy.stats.norminvgauss, and the name kstest looks up in
scipy.stats.distributions). Nothing of SciPy's tests is copied here: each
test names the SciPy test it runs and the arguments SciPy's own
parametrisation gives it for norminvgauss.

Where qel differs from SciPy on purpose, or SciPy's expected value is the
wrong one (mpmath decides), the case is marked and docs/drop-in.md says
why."""

import importlib
import warnings

import mpmath

import numpy as np
import pytest
import scipy
import scipy.stats
import scipy.stats.distributions
from scipy.stats._distr_params import distcont, invdistcont

import qel_scipy
from conftest import tail_probability

pytestmark = pytest.mark.filterwarnings("ignore::RuntimeWarning", "ignore::scipy.integrate.IntegrationWarning")

basic = importlib.import_module("scipy.stats.tests.test_continuous_basic")
distributions = importlib.import_module("scipy.stats.tests.test_distributions")

NAME = "norminvgauss"
ARGS = dict(distcont)[NAME]
INVALID_ARGS = dict(invdistcont)[NAME]


def test_scipy_version_is_the_pinned_one():
    """The checks below are SciPy 1.18.1's: another version may hold others."""
    assert scipy.__version__ == "1.18.1"


@pytest.fixture(autouse=True)
def qel_in_scipys_place(monkeypatch):
    """scipy.stats.norminvgauss is qel's family for the test's duration."""
    monkeypatch.setattr(scipy.stats, NAME, qel_scipy.norminvgauss)
    monkeypatch.setattr(scipy.stats.distributions, NAME, qel_scipy.norminvgauss)
    assert scipy.stats.norminvgauss is qel_scipy.norminvgauss


def test_cont_basic():
    """cdf/ppf, sf/isf, cdf/sf, ppf/isf, pdf against the cdf's slope,
    pdf/logpdf (inside and at the ends), cdf/logcdf, sf/logsf, ppf
    broadcast over parameter arrays, a Kolmogorov-Smirnov test of 500
    draws, named arguments, random_state, pickling, freezing, entropy
    (public, private against SciPy's integral, vectorised over scale),
    support with loc and scale, the support's edges, result dtypes and
    the private ppf."""
    basic.test_cont_basic(NAME, ARGS, 500, 1)


@pytest.mark.parametrize("method", ["MLE", "MM"])
@pytest.mark.parametrize("fix_args", [True, False], ids=["held parameters", "all free"])
def test_cont_basic_fit(method, fix_args):
    """fit by each method, with floc, fscale, f0 and f1 held, and with
    optimizer="powell"."""
    basic.test_cont_basic_fit(NAME, ARGS, 200, method, fix_args)


def test_moments():
    """The moments from stats against expect's integrals (mean, variance,
    skewness, kurtosis, normalisation, raw moments of orders 1 to 5),
    stats under array loc and scale, and moment against stats."""
    basic.test_moments(NAME, ARGS, True, True, True, False)


def test_rvs_scalar():
    basic.test_rvs_scalar(NAME, ARGS)


def test_rvs_broadcast():
    basic.test_rvs_broadcast(NAME, ARGS)


@pytest.mark.parametrize("method", ["pdf", "logpdf", "cdf", "logcdf", "sf", "logsf", "ppf", "isf"])
def test_methods_with_lists(method):
    basic.test_methods_with_lists(method, NAME, ARGS)


def test_support_with_invalid_parameters():
    distributions.test_support_gh13294_regression(NAME, INVALID_ARGS)


def test_fit_refuses_non_finite_data():
    fits = distributions.TestFitMethod()
    fits.setup_method()
    fits.test_fit_w_non_finite_data_values(NAME, ARGS)


def norminvgauss_cases():
    """Every test of SciPy's TestNormInvGauss with SciPy's own
    parametrisation, as (test name, keyword arguments)."""
    cls = distributions.TestNormInvGauss
    cases = []
    for name in sorted(n for n in vars(cls) if n.startswith("test_")):
        function = getattr(cls, name)
        grid = [{}]
        for mark in reversed(getattr(function, "pytestmark", [])):
            if mark.name != "parametrize":
                continue
            names = [n.strip() for n in mark.args[0].split(",")] if isinstance(mark.args[0], str) else mark.args[0]
            values = [v if len(names) > 1 else (v,) for v in mark.args[1]]
            grid = [{**g, **dict(zip(names, v))} for g in grid for v in values]
        cases += [(name, kwargs) for kwargs in grid]
    return cases


# SciPy's norminvgauss-specific checks that qel does not pass, each with its
# reason (docs/drop-in.md lists them); strict, so that a change that makes
# one pass is noticed. test_differences_are_what_they_are_said_to_be holds
# each reason against mpmath.
DIFFERENCES = {
    ("test_gh23196_tails_cdf_sf_accuracy", 1500): "SciPy's expected value (from R) is wrong: mpmath's sf(1500) for "
                                                  "a = 0.1, b = 0.09 is 6.3544e-11, qel's to 1e-15, R's 5.81e-11",
    ("test_stats", None): "the variance is asked to equal SciPy's expression bit for bit; qel's is 2 units in the "
                          "last place from mpmath's value, SciPy's 1",
}


def difference(name, kwargs):
    return DIFFERENCES.get((name, kwargs.get("x")))


CASES = [pytest.param(name, kwargs, marks=pytest.mark.xfail(strict=True, reason=difference(name, kwargs)))
         if difference(name, kwargs) else (name, kwargs) for name, kwargs in norminvgauss_cases()]


@pytest.mark.parametrize("name, kwargs", CASES,
                         ids=[f"{c.values[0] if hasattr(c, 'values') else c[0]}-{i}" for i, c in enumerate(CASES)])
def test_norminvgauss_specific(name, kwargs):
    """SciPy's TestNormInvGauss: values against R and mpmath, sf/isf
    round trips, the deep tails of the cdf and sf, stats and ppf."""
    instance = distributions.TestNormInvGauss()
    if hasattr(instance, "setup_method"):
        instance.setup_method()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        getattr(instance, name)(**kwargs)


# --- the make_distribution family under SciPy's generic family checks ------

continuous = importlib.import_module("scipy.stats.tests.test_continuous")


def family_check(test):
    """SciPy's hypothesis test body, given again with the same strategies,
    derandomised and without a deadline (the machine is shared; SciPy's
    own run sets its deadline in its conftest)."""
    from hypothesis import given, settings, strategies

    return settings(deadline=None, derandomize=True, max_examples=20, database=None)(
        given(data=strategies.data(), seed=strategies.integers(min_value=0))(test.hypothesis.inner_test)
    )


def family_function_cases():
    mark = next(m for m in continuous.TestDistributions.test_funcs.pytestmark
                if m.name == "parametrize" and m.args[0].startswith("func"))
    return list(mark.args[1])


@pytest.mark.parametrize("func, methods, arg", family_function_cases(), ids=lambda v: v if isinstance(v, str) else "")
def test_family_functions(func, methods, arg):
    """Each function of the family against SciPy's generic ways to the same
    value (quadrature, inversion, complements, logs), on parameters and
    arguments drawn from the family's domains and typical ranges."""
    family = scipy.stats.make_distribution(qel_scipy.NormalInverseGaussian())
    family_check(continuous.TestDistributions.test_funcs)(continuous.TestDistributions(), family=family, func=func,
                                                          methods=methods, arg=arg)


def test_family_support_moments_sample():
    """Support, the moments of every kind and order 0 to 5 against
    quadrature, L-moments, and sample shapes with NaN parameters."""
    family = scipy.stats.make_distribution(qel_scipy.NormalInverseGaussian())
    family_check(continuous.TestDistributions.test_support_moments_sample)(continuous.TestDistributions(),
                                                                          family=family)


def test_differences_are_what_they_are_said_to_be():
    """The reasons given for the differences above, against mpmath."""
    nig = qel_scipy.norminvgauss
    with mpmath.workdps(40):
        sf = tail_probability((0.1, 0.09, 0.0, 1.0), 1500.0, upper=True, dps=40)
        assert abs(nig.sf(1500.0, 0.1, 0.09) - sf) <= 1e-13 * sf
        assert abs(nig.cdf(1500.0, 0.1, 0.09) - (1 - sf)) <= 2.3e-16
        assert abs(1 - mpmath.mpf(0.9999999999418577) - sf) > 0.08 * sf  # R's value, SciPy's expectation
        assert abs(nig.isf(0.5, 1.0, 0.0)) <= 1e-15
        variance = mpmath.mpf(1) / mpmath.sqrt(mpmath.mpf(0.75)) ** 3
        assert abs(nig.var(1.0, 0.5) - variance) <= 2.5 * 2.0**-52
