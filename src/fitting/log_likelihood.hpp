#pragma once
// The log-likelihood of a sample with its gradient and Hessian, in the
// coordinates the fit moves: theta = (log a, atanh(b/a), loc, log scale),
// all unconstrained.

#include <array>
#include <cstdint>

#include "../parameters/parameters.hpp"

namespace qel {

struct ParameterValues {
    double a;
    double b;
    double loc;
    double scale;
};

ParameterValues from_theta(const std::array<double, 4>& theta);
std::array<double, 4> to_theta(const ParameterValues& p);

struct LikelihoodValue {
    double log_likelihood;                         // sum of log f(x_i)
    std::array<double, 4> gradient;                // d/dtheta of the sum
    std::array<std::array<double, 4>, 4> hessian;  // d2/dtheta2 of the sum
    // The same in SciPy's coordinates (a, b, loc, scale), for the observed
    // information of a fit.
    std::array<double, 4> parameter_gradient;
    std::array<std::array<double, 4>, 4> parameter_hessian;
};

// Evaluated in log space throughout (it never underflows), over blocks of
// the sample on the OpenMP team; the blocks' partial sums are added in
// order, so the value does not depend on the thread count.  The derivatives
// are analytic: with R = K1'(z)/K1(z) = -K0(z)/K1(z) - 1/z, Bessel's
// equation gives R' = 1 + 1/z^2 - R/z - R^2, so no further Bessel function
// is needed for the second derivatives.  Non-finite where the parameters
// leave the double range.
LikelihoodValue log_likelihood(const double* x, std::int64_t n, const std::array<double, 4>& theta);

// The sum of log f(x_i) alone, each term as logpdf's lanes give it, with no
// array of terms (density/log_density_sum.hpp): for comparing candidate
// points, at a fraction of the cost of the derivatives (it needs no K0).
// Equal to log_likelihood's value to rounding, not bit for bit; its terms
// are added in blocks of a fixed size and the blocks' sums in order, so it
// does not depend on the thread count nor on the build of the loops.
double log_likelihood_value(const double* x, std::int64_t n, const std::array<double, 4>& theta);

// The same sum for the placed density f of p, at x_i (variance null) or
// with each x_i scaled by the square root of variance[i]:
// sum of log f(x_i / sqrt(v_i)) - log(v_i) / 2, the log-likelihood of
// x_i = sqrt(v_i) e_i, e_i from f (a volatility model's).  NaN where p is
// outside the family; terms as logpdf gives them otherwise (a v_i that is
// not positive makes the sum NaN).
double log_likelihood_sum(const Parameters& p, const double* x, const double* variance, std::int64_t n);

}  // namespace qel
