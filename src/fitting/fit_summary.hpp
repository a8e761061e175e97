#pragma once
// What a maximum-likelihood fit has to say beside its parameters: the
// log-likelihood and the information criteria, the covariance of the
// estimated parameters from the observed information, and how the climb
// ended.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "log_likelihood.hpp"

namespace qel {

struct FitSummary {
    ParameterValues parameters;
    // Indices into (a, b, loc, scale) of the estimated parameters, in that
    // order: all four, less loc and scale when they were held.
    std::vector<std::size_t> free;
    // free.size() squared, row-major: the inverse of minus the analytic
    // Hessian of the log-likelihood in SciPy's coordinates at the fit, over
    // the estimated parameters; NaN throughout when that Hessian is not
    // negative definite (no maximum to measure).
    std::vector<double> covariance;
    double log_likelihood;
    double aic;  // 2 k - 2 log-likelihood, k = free.size()
    double bic;  // k log(nobs) - 2 log-likelihood
    std::int64_t nobs;
    int iterations;
    bool converged;
};

// The fit of fit_nig_outcome, with the same arguments and errors.
FitSummary summarise_fit(const double* x, std::int64_t n, std::optional<double> floc, std::optional<double> fscale);

}  // namespace qel
