#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "log_likelihood.hpp"

namespace qel {

// The maximum-likelihood parameters of a sample, with loc and/or scale held
// fixed when given.  The sample is standardised by its mean and standard
// deviation, formed after scaling it by the power of two at its largest
// magnitude, so that no step depends on its scale; the method of moments gives the start; Newton's method with the
// analytic Hessian, damped where the Hessian is not negative definite and
// with a backtracking line search, then climbs the log-likelihood in
// unconstrained coordinates (log a, atanh(b/a), loc, log scale) until the
// gradient vanishes to rounding.  Throws std::invalid_argument for
// samples with NaN or infinities, fewer than 4 points or all points equal,
// and for a fixed loc that is not finite or a fixed scale that is not
// positive and finite; std::runtime_error, naming the iteration, when no
// damping makes a Newton direction at a point that is not converged;
// std::overflow_error when the maximum lies outside the doubles (a, b,
// loc and scale not all finite, or the scale below the smallest double).  A b/a nearer 1 than doubles
// resolve is returned as the nearest valid b.
Parameters fit_nig(const double* x, std::int64_t n, std::optional<double> floc, std::optional<double> fscale);

namespace detail {

// The mean log-likelihood at v, with its gradient into g and Hessian
// (row-major) into h.
using ObjectiveFunction =
    std::function<double(const std::vector<double>& v, std::vector<double>& g, std::vector<double>& h)>;

// The fit's climb from v (exposed for the tests).  Stops where the
// gradient's largest entry is below 1e-12, where Newton's predicted increase
// is at rounding level, or where the line search finds no increase; throws
// std::invalid_argument when the start is not finite and
// std::runtime_error naming the iteration when no damping of the Hessian
// gives a direction.
std::vector<double> maximise(const ObjectiveFunction& objective, std::vector<double> v);

}  // namespace detail

}  // namespace qel
