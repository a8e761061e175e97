#pragma once

#include <cstdint>
#include <optional>

#include "log_likelihood.hpp"

namespace qel {

// The maximum-likelihood parameters of a sample, with loc and/or scale held
// fixed when given.  The sample is standardised by its mean and standard
// deviation; the method of moments gives the start; Newton's method with the
// analytic Hessian, damped where the Hessian is not negative definite and
// with a backtracking line search, then climbs the log-likelihood in
// unconstrained coordinates (log a, atanh(b/a), loc, log scale) until the
// gradient vanishes to rounding.  Throws std::invalid_argument for
// samples with NaN or infinities, fewer than 4 points or all points equal,
// and for a fixed loc that is not finite or a fixed scale that is not
// positive and finite.
ParameterValues fit_nig(const double* x, std::int64_t n, std::optional<double> floc, std::optional<double> fscale);

// The same fit with what the climb did: the Newton steps it took, and
// whether it stopped at a maximum (see maximise in nig_fit.cpp).
struct FitOutcome {
    ParameterValues parameters;
    int iterations;
    bool converged;
};
FitOutcome fit_nig_outcome(const double* x, std::int64_t n, std::optional<double> floc,
                           std::optional<double> fscale);

}  // namespace qel
