"""arch's own generic distribution checks, run from the installed arch.tests
with qel_arch's NormalInverseGaussian in place of arch's distributions: the
input-checking table, the moment and partial-moment integrals, the cdf-ppf
round trip and the GJR analytic forecast recursion.  The checks are imported,
not copied, so they follow the pinned arch version; only their lists of
distributions (module globals) are pointed at NIG for the call."""

import numpy as np
import pytest
from scipy import stats

pytest.importorskip("arch")
import arch.tests.univariate.test_distribution as arch_distribution  # noqa: E402
import arch.tests.univariate.test_moment as arch_moment  # noqa: E402
import arch.tests.univariate.test_validation_distribution as arch_validation  # noqa: E402
import arch.tests.univariate.test_variance_forecasting as arch_forecasting  # noqa: E402
from arch.tests.validation_table import run_row, to_params  # noqa: E402

import qel_arch  # noqa: E402

NIG = qel_arch.NormalInverseGaussian


def test_arch_version_is_the_pinned_one():
    """The checks below, and the validation helpers qel_arch borrows, are
    arch 9.0.0's: another version may hold others."""
    import arch

    assert arch.__version__ == "9.0.0"


# In the estimation box: a moderate equity-like shape, a skewed heavy one
# and a nearly normal symmetric one.
SHAPES = [(2.0, -0.15), (0.7, 0.4), (15.0, 0.0)]


@pytest.mark.parametrize("row", to_params(arch_validation.build_rows(NIG, SHAPES[0])))
def test_arch_validation_rows(row):
    run_row(row)


@pytest.mark.parametrize(
    "check",
    [arch_validation.test_negative_order_is_nan, arch_validation.test_values_unchanged_by_the_checks,
     arch_validation.test_simulator_shape_and_seed],
    ids=lambda f: f.__name__,
)
def test_arch_validation_loops(check, monkeypatch):
    monkeypatch.setattr(arch_validation, "DISTRIBUTIONS", [(NIG, SHAPES[0])])
    check()


@pytest.mark.parametrize("shape", SHAPES, ids=str)
@pytest.mark.parametrize("check", [arch_moment.test_moment, arch_moment.test_partial_moment_infinite_bound],
                         ids=lambda f: f.__name__)
def test_arch_moment_checks(check, shape):
    check(NIG(), list(shape))


@pytest.mark.parametrize("shape", SHAPES, ids=str)
def test_arch_roundtrip_and_parameter_checks(shape):
    arch_distribution.test_roundtrip_cdf_ppf((NIG, list(shape)))
    arch_distribution.test_no_parameters_error(NIG)


def test_arch_starting_values_of_non_finite_residuals():
    """arch's rule for residuals that are all NaN or inf: the default start,
    which for NIG is a = 2, rho = 0."""
    arch_distribution.test_starting_values_non_finite_std_resid(NIG(), [2.0, 0.0])


def _nig_negative_second_moment(shape):
    """E[z^2; z < 0] by arch's own integration helper over SciPy's density."""
    a, b, loc, scale = qel_arch.scipy_parameters(*shape)
    return arch_forecasting._integrate_pdf(lambda z: stats.norminvgauss.pdf(z, a, b, loc, scale), 2, 0.0)


@pytest.fixture
def nig_forecast_cases(monkeypatch):
    """arch's forecast cases with NIG added (the skewed shape among the skewed
    cases, the symmetric one among the symmetric), its reference moment from
    SciPy's density."""
    skewed = {"nig-2--0.15": (NIG, list(SHAPES[0]))}
    symmetric = {"nig-1.5-0": (NIG, [1.5, 0.0])}
    for table, cases in ((arch_forecasting.SKEW_CASES, skewed), (arch_forecasting.SYMMETRIC_CASES, symmetric),
                         (arch_forecasting.DIST_CASES, {**skewed, **symmetric})):
        for name, case in cases.items():
            monkeypatch.setitem(table, name, case)
    original = arch_forecasting._reference_negative_moment

    def reference(name):
        dist, shape = arch_forecasting.DIST_CASES[name]
        return _nig_negative_second_moment(shape) if dist is NIG else original(name)

    monkeypatch.setattr(arch_forecasting, "_reference_negative_moment", reference)
    return [*skewed, *symmetric]


@pytest.mark.parametrize("check", [arch_forecasting.test_negative_second_moment_reference,
                                   arch_forecasting.test_gjr_analytic_forecast_recursion], ids=lambda f: f.__name__)
def test_arch_gjr_analytic_recursion(check, nig_forecast_cases):
    for name in nig_forecast_cases:
        check(name)

