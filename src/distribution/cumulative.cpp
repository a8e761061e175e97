#include "cumulative.hpp"

#include <cfloat>
#include <cmath>

#include "density.hpp"
#include "density_integrand.hpp"
#include "qel.hpp"
#include "tail_probability.hpp"

namespace qel {
namespace {

constexpr double tolerance = 1e-12;

// Cut-offs 60 scales either side of loc, switch at loc.  Where the density
// at x is not a normal double, x lies so deep in a tail that its tail
// probability is below the smallest normal double too; the engine cannot
// integrate such a range (it takes the vanishing end for a singularity it
// trimmed), so the tail is taken as 0.
double plain_cdf(const QEL& q, double x) {
    const TailLayout& t = q.tails;
    if (x < t.lower) {
        return 0.0;
    }
    if (x > t.upper) {
        return 1.0;
    }
    // The tail on x's side of loc is integrated, so the range never spans
    // loc; below loc the result is the integral itself, from loc on one
    // minus the right tail.
    const DensityIntegrand integrand{&q};
    const bool lower_tail = x < q.loc;
    if (t.valid && !std::isnan(x) && pdf_at(q, x) < DBL_MIN) {
        return lower_tail ? 0.0 : 1.0;
    }
    if (lower_tail) {
        return q.integrator.integrate(integrand, t.lower, x, tolerance);
    }
    return 1.0 - q.integrator.integrate(integrand, x, t.upper, tolerance);
}

}  // namespace

double cdf_at(const QEL& q, double x) {
    const TailLayout& t = q.tails;
    if (t.plain) {
        return plain_cdf(q, x);
    }
    if (x < t.lower) {
        return 0.0;
    }
    if (x > t.upper) {
        return 1.0;
    }
    if (std::isnan(x)) {
        // The quadrature's own error for a bound that is not a number.
        return q.integrator.integrate(DensityIntegrand{&q}, x, t.upper, tolerance);
    }
    // Below the switch (which sits where the mass is) the lower tail, from it
    // on one minus the upper tail: never a difference of two numbers near 1
    // for a probability that is small.
    if (x < t.switch_point) {
        return lower_tail_at(q, x);
    }
    return 1.0 - upper_tail_at(q, x);
}

}  // namespace qel
