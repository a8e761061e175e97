#include "tail_quantile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "density_integrand.hpp"
#include "increasing_root.hpp"
#include "log_density.hpp"
#include "qel.hpp"
#include "quantile_bracket.hpp"
#include "tail_probability.hpp"

namespace qel {
namespace {

constexpr double bracket_moves_to_cutoff = 50.0;
// The search stops once the log of the tail is within 1e-12 of the log of
// the target (the probability is right to 1e-12 of itself), or once a step
// is within 1e-14 of the root's distance from loc.
constexpr double log_tolerance = 1e-12;
constexpr double step_tolerance = 1e-14;

double bracket_step(const QEL& q, double cutoff_scales) {
    return std::max(bracket_scales, cutoff_scales / bracket_moves_to_cutoff) * q.scale;
}

// The root of log(tail(x)) = log(target) inside [lo, hi] from the median:
// Newton on the log of the tail, which is nearly linear in an exponential
// tail, so the steps from the median reach a far quantile in a few.
// `log_tail(x)` is the log of the lower tail (from_upper false) or of the
// upper tail.
template <class LogTail>
double solve_log_tail(const QEL& q, LogTail&& log_tail, bool from_upper, double log_target, double lo, double hi,
                      double reach = 1.0) {
    const auto g_and_slope = [&](double x) {
        const double log_value = log_tail(x);
        const double slope = std::exp(log_density_valid(q, x) - log_value);
        return std::make_pair(from_upper ? log_target - log_value : log_value - log_target, slope);
    };
    const auto tolerance = [&](double x) { return step_tolerance * std::max(std::fabs(x - q.loc), q.scale); };
    return increasing_root(g_and_slope, lo, hi, q.tails.median, tolerance, log_tolerance, reach);
}

}  // namespace

double moved_ppf(const QEL& q, double p) {
    const TailLayout& t = q.tails;
    if (std::isnan(p)) {
        // The error a search for a NaN probability ends in elsewhere: the
        // quadrature's, for a bound that is not a number.
        return q.integrator.integrate(DensityIntegrand{&q}, p, t.upper, 1e-12);
    }
    const bool from_upper = p > 0.5;
    const double target = from_upper ? 1.0 - p : p;
    // The tail being inverted, clipped at the cut-offs as cdf_at is.
    const auto tail = [&](double x) {
        if (x < t.lower) {
            return from_upper ? 1.0 : 0.0;
        }
        if (x > t.upper) {
            return from_upper ? 0.0 : 1.0;
        }
        return from_upper ? upper_tail_at(q, x) : lower_tail_at(q, x);
    };
    // Increasing in x on either side.
    const auto residual = [&](double x) { return from_upper ? target - tail(x) : tail(x) - target; };

    const double step_down = bracket_step(q, t.lower_cutoff_scales);
    const double step_up = bracket_step(q, t.upper_cutoff_scales);
    const Bracket bracket = search_outward(residual, t.median - step_down, t.median + step_up, step_down, step_up);
    if (bracket.residual_lo == 0) {
        return bracket.lo;
    }
    if (bracket.residual_hi == 0) {
        return bracket.hi;
    }
    const auto log_tail = [&](double x) { return std::log(tail(x)); };
    return solve_log_tail(q, log_tail, from_upper, std::log(target), bracket.lo, bracket.hi);
}

double isf_at(const QEL& q, double p) {
    const TailLayout& t = q.tails;
    if (!t.valid || !(p >= 0.0 && p <= 1.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (p == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    if (p == 1.0) {
        return -std::numeric_limits<double>::infinity();
    }
    // At or below 1/2 the upper tail itself is inverted; above, the lower
    // tail at 1 - p, which is exact there.
    const bool from_upper = p <= 0.5;
    const double target = from_upper ? p : 1.0 - p;
    const auto log_tail = [&](double x) { return from_upper ? log_upper_tail_at(q, x) : log_lower_tail_at(q, x); };
    // No bracket search: Newton on the log of the tail walks out from the
    // median, unbounded by the cut-offs (the smallest normal double lies
    // about 708 decay lengths out), and the bracket forms as it goes.
    const double infinity = std::numeric_limits<double>::infinity();
    return solve_log_tail(q, log_tail, from_upper, std::log(target), -infinity, infinity, q.scale);
}

}  // namespace qel
