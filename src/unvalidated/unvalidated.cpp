/*
 * Integrates the density numerically for a cdf and inverts that cdf for a quantile. The cdf
 * integrates only on x's side of loc, between x and the cut-off there. The quantile brackets a
 * sign change of cdf minus probability, tries Newton steps with the density as derivative, and
 * falls back on bisection over the same bracket. Each residual inside the cut-offs costs a
 * quadrature, so evaluations dominate the work.
 */
#include "unvalidated.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include <boost/math/tools/roots.hpp>

#include "../density/density.hpp"
#include "../parameters/parameters.hpp"
#include "../quantile/outward_search.hpp"
#include "../special/quadrature_engine.hpp"

namespace qel {
namespace {

constexpr double cutoff_scales = 60.0;
constexpr double tolerance = 1e-12;
constexpr int max_newton_iterations = 50;
constexpr double derivative_floor = 1e-12;
constexpr double step_tolerance = 1e-12;
constexpr int bisection_bits = 30;

struct Integrand {
    const Parameters* q;

    double operator()(double t) const {
        // A single NaN sample would make the whole quadrature sum NaN.
        const double density = pdf_at(*q, t);
        return std::isfinite(density) ? density : 0.0;
    }
};

}  // namespace

double unvalidated_cdf(const Parameters& q, double x) {
    // The absolute value keeps lower below upper for a negative scale: loc = 2 and scale = -0.5
    // give -28 and 32.
    const double half_width = cutoff_scales * std::fabs(q.scale);
    const double lower = q.loc - half_width;
    const double upper = q.loc + half_width;
    if (x < lower) {
        return 0.0;
    }
    if (x > upper) {
        return 1.0;
    }
    // An integral from a bound to itself is empty; the engine is not asked
    // for it (at loc near the largest double its midpoint overflows, and it
    // returned 6.6e126).
    if (x < q.loc) {
        return x == lower ? 0.0 : fully_refined_engine().integrate(Integrand{&q}, lower, x, tolerance);
    }
    // This side takes the total mass to be 1. Where the density counts as 0 throughout, the
    // integrals vanish, giving 0 below loc and 1 from loc on.
    return x == upper ? 1.0 : 1.0 - fully_refined_engine().integrate(Integrand{&q}, x, upper, tolerance);
}

double unvalidated_ppf(const Parameters& q, double probability) {
    const auto residual = [&q, probability](double x) { return unvalidated_cdf(q, x) - probability; };
    const double step = bracket_scales * q.scale;
    const Bracket bracket = search_outward(residual, q.loc - step, q.loc + step, step, step);
    const double lo = bracket.lo;
    const double hi = bracket.hi;

    // Newton from the middle of the bracket; an iterate that leaves the
    // bracket restarts there.
    const double x0 = (hi + lo) * 0.5;
    double x = x0;
    for (int iteration = 0; iteration < max_newton_iterations; ++iteration) {
        const double f = residual(x);
        double d = pdf_at(q, x);
        if (!std::isfinite(d)) {
            d = 0.0;
        }
        // Dividing by a tiny density would throw the iterate far away: a residual of 0.1 over
        // 1e-13 is a step of 1e12. A non-finite density, set to 0 above, also leaves for the
        // bisection here.
        if (std::fabs(d) < derivative_floor) {
            break;
        }
        const double t = f / d;
        x = x - t;
        if (std::fabs(t) < step_tolerance) {
            return x;
        }
        if (x < lo || x > hi) {
            x = x0;
        }
    }
    // The halvings are left uncapped; the tolerance ends them once the bracket is narrower than
    // about 2^-29, or 1.9e-9, of its ends' size. The bisection needs residuals of opposite sign at
    // lo and hi.
    std::uintmax_t max_halvings = std::numeric_limits<std::uintmax_t>::max();
    const std::pair<double, double> root = boost::math::tools::bisect(
        residual, lo, hi, boost::math::tools::eps_tolerance<double>(bisection_bits), max_halvings);
    return (root.second + root.first) * 0.5;
}

}  // namespace qel
