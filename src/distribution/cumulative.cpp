#include "cumulative.hpp"

#include <cmath>

#include "density.hpp"
#include "qel.hpp"

namespace qel {
namespace {

// Half-width of the integration range, in scales.  The cut-offs move with
// loc and scale: fixed ones on the axis of x would drop the whole
// distribution, or most of it, as soon as it sits away from the origin or
// spreads wider than a few units.
constexpr double cutoff_scales = 60.0;
constexpr double tolerance = 1e-12;

// The density, with non-finite values (0 * inf far in a tail, NaN from
// out-of-range parameters) counted as 0 so that they cannot stop the
// quadrature.
struct DensityIntegrand {
    const QEL* q;

    double operator()(double t) const {
        const double density = pdf_at(*q, t);
        return std::isfinite(density) ? density : 0.0;
    }
};

}  // namespace

double cdf_at(const QEL& q, double x) {
    const double half_width = cutoff_scales * std::fabs(q.scale);
    const double lower = q.loc - half_width;
    const double upper = q.loc + half_width;
    if (x < lower) {
        return 0.0;
    }
    if (x > upper) {
        return 1.0;
    }
    // The tail on x's side of loc is integrated, so the range never spans
    // loc; below loc the result is the integral itself, from loc on one
    // minus the right tail.
    const DensityIntegrand integrand{&q};
    if (x < q.loc) {
        return q.integrator.integrate(integrand, lower, x, tolerance);
    }
    return 1.0 - q.integrator.integrate(integrand, x, upper, tolerance);
}

}  // namespace qel
