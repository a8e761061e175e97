#include "tail_quantile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "../special/constants.hpp"
#include "../special/increasing_root.hpp"
#include "../density/standard_density.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {
namespace {

constexpr double log_tolerance = 1e-15;
constexpr double step_tolerance = 1e-14;

double tolerance_at(double y) { return step_tolerance * std::max(std::fabs(y), 1.0); }

// The tail's log less the target's, increasing in y on either side, and
// its slope.
auto log_residual(const TailGrid& t, double log_target, bool upper) {
    return [&t, log_target, upper](double y) {
        const double log_tail = upper ? log_upper_tail(t, y) : log_lower_tail(t, y);
        const double slope = std::exp(log_standard_density(t.shape, y) - log_tail);
        return std::make_pair(upper ? log_target - log_tail : log_tail - log_target, slope);
    };
}

// The tail at the grid's end on its side, where the tails increase outward
// from the tail's own end.
double end_tail_of(const TailGrid& t, bool upper) {
    return upper ? t.probability_above.back() : t.probability_below.front();
}

// Beyond the grid, a tail below end_tail_of: one Newton step from the
// grid's end starts the walk, unbounded outward.
double beyond_grid(const TailGrid& t, double log_target, bool upper) {
    const double end_tail = end_tail_of(t, upper);
    const double end = upper ? t.knots.back() : t.knots.front();
    const double slope = std::exp(log_standard_density(t.shape, end) - std::log(end_tail));
    const double step = (std::log(end_tail) - log_target) / slope;
    const double infinity = std::numeric_limits<double>::infinity();
    const double lo = upper ? end : -infinity;
    const double hi = upper ? infinity : end;
    const double start = upper ? end + step : end - step;
    return increasing_root(log_residual(t, log_target, upper), lo, hi, start, tolerance_at, log_tolerance, step);
}

// The normal limit's tail below the doubles: its log, on the normal's own
// log tails (tail_probability.hpp takes them there), walked outward from
// where the tail is the smallest normal double.
double normal_beyond_doubles(const TailGrid& t, double log_target, bool upper) {
    const NormalLimit& n = t.normal;
    const double end = normal_quantile(n, std::numeric_limits<double>::min(), upper);
    const auto g_and_slope = [&](double y) {
        const double log_tail = upper ? log_upper_tail(t, y) : log_lower_tail(t, y);
        const double z = normal_score(n, y);
        // The normal density over its tail, in logs, per unit of y.
        const double slope = std::exp(-0.5 * z * z - log_tail) / (sqrt_two_pi * n.deviation);
        return std::make_pair(upper ? log_target - log_tail : log_tail - log_target, slope);
    };
    const double infinity = std::numeric_limits<double>::infinity();
    return increasing_root(g_and_slope, upper ? end : -infinity, upper ? infinity : end, end, tolerance_at,
                           log_tolerance, n.deviation);
}

}  // namespace

double standard_quantile(const TailGrid& t, double target, bool upper) {
    if (t.normal.applies) {
        return normal_quantile(t.normal, target, upper);
    }
    const double log_target = std::log(target);
    const std::size_t n = t.knots.size();
    if (target < end_tail_of(t, upper)) {
        return beyond_grid(t, log_target, upper);
    }
    const auto g_and_slope = log_residual(t, log_target, upper);
    const auto tolerance = tolerance_at;
    // The knots i, i + 1 whose tails bracket the target.
    std::size_t i;
    if (upper) {
        // above decreases: the last knot whose tail is still above the target.
        i = static_cast<std::size_t>(std::upper_bound(t.probability_above.begin(), t.probability_above.end(), target, std::greater<>()) -
                                     t.probability_above.begin()) - 1;
        i = std::min(i, n - 2);
    } else {
        i = static_cast<std::size_t>(std::upper_bound(t.probability_below.begin(), t.probability_below.end(), target) - t.probability_below.begin()) - 1;
        i = std::min(i, n - 2);
    }
    const double lo = t.knots[i];
    const double hi = t.knots[i + 1];
    // Start where the log of the tail, interpolated linearly between the
    // two knots, meets the target.
    const double tail_lo = upper ? t.probability_above[i] : t.probability_below[i];
    const double tail_hi = upper ? t.probability_above[i + 1] : t.probability_below[i + 1];
    const double fraction = (log_target - std::log(tail_lo)) / (std::log(tail_hi) - std::log(tail_lo));
    const double start = lo + std::clamp(fraction, 0.0, 1.0) * (hi - lo);
    return increasing_root(g_and_slope, lo, hi, start, tolerance, log_tolerance);
}

double standard_quantile_of_log(const TailGrid& t, double log_target, bool upper) {
    if (std::isnan(log_target)) {
        return log_target;
    }
    const double infinity = std::numeric_limits<double>::infinity();
    if (log_target == -infinity) {
        return upper ? infinity : -infinity;
    }
    const double log_smallest = std::log(std::numeric_limits<double>::min());
    if (t.normal.applies) {
        return log_target < log_smallest ? normal_beyond_doubles(t, log_target, upper)
                                         : normal_quantile(t.normal, std::exp(log_target), upper);
    }
    if (log_target < std::log(end_tail_of(t, upper))) {
        return beyond_grid(t, log_target, upper);
    }
    // Within the grid the tail is at least its end's, a normal double.
    return standard_quantile(t, std::exp(log_target), upper);
}

}  // namespace qel
