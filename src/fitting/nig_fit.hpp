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
// loc and scale not all finite, or the scale below the smallest normal
// double).
// A b/a nearer 1 than doubles resolve is returned as the nearest valid b.
ParameterValues fit_nig(const double* x, std::int64_t n, std::optional<double> floc, std::optional<double> fscale);

// Where that fit starts with loc and scale free, in the sample's units: the
// most likely of the method of moments' estimate and a ladder of shapes
// with the sample's skew, mean and variance.  A cheap, robust guess (a
// fraction of the fit's cost), for starting values.  It refuses the samples
// fit_nig refuses, with the same errors; its loc and scale are not checked
// against the double range (a sample of subnormal values has a subnormal
// scale), where fit_nig's result is.
ParameterValues fit_start(const double* x, std::int64_t n);

// The same fit with what the climb did: the Newton steps it took, and
// whether it stopped at a maximum (see maximise in nig_fit.cpp).
struct FitOutcome {
    ParameterValues parameters;
    int iterations;
    bool converged;
};
FitOutcome fit_nig_outcome(const double* x, std::int64_t n, std::optional<double> floc,
                           std::optional<double> fscale);

namespace detail {

// The mean log-likelihood at v, with its gradient into g and Hessian
// (row-major) into h.
using ObjectiveFunction =
    std::function<double(const std::vector<double>& v, std::vector<double>& g, std::vector<double>& h)>;

struct Climb {
    std::vector<double> v;
    int iterations;  // Newton steps taken
    bool converged;
};

// The fit's climb from v (exposed for the tests).  It has converged when it
// stops on the gradient (largest entry below 1e-12), on Newton's predicted
// increase or on a vanishing step; not when the iterations run out or the
// line search finds no increase along a step that promised one.  Throws
// std::invalid_argument when the start is not finite and std::runtime_error
// naming the iteration when no damping of the Hessian gives a direction at
// a point whose gradient is not at rest.
Climb maximise(const ObjectiveFunction& objective, std::vector<double> v);

}  // namespace detail

}  // namespace qel
