#include "tail_quantile.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "../special/increasing_root.hpp"
#include "../density/standard_density.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {
namespace {

constexpr double log_tolerance = 1e-15;
constexpr double step_tolerance = 1e-14;

}  // namespace

double standard_quantile(const TailGrid& t, double target, bool upper) {
    if (t.normal.applies) {
        return normal_quantile(t.normal, target, upper);
    }
    const StandardShape& k = t.shape;
    const double log_target = std::log(target);
    // Increasing in y on either side.
    const auto g_and_slope = [&](double y) {
        const double log_tail = upper ? log_upper_tail(t, y) : log_lower_tail(t, y);
        const double slope = std::exp(log_standard_density(k, y) - log_tail);
        return std::make_pair(upper ? log_target - log_tail : log_tail - log_target, slope);
    };
    const auto tolerance = [](double y) { return step_tolerance * std::max(std::fabs(y), 1.0); };

    const std::size_t n = t.knots.size();
    const double infinity = std::numeric_limits<double>::infinity();
    // The tail at each knot, increasing outward from the tail's own end.
    const double end_tail = upper ? t.probability_above[n - 1] : t.probability_below[0];
    if (target < end_tail) {
        // Beyond the grid: one Newton step from its end starts the walk.
        const double end = upper ? t.knots[n - 1] : t.knots[0];
        const double slope = std::exp(log_standard_density(k, end) - std::log(end_tail));
        const double step = (std::log(end_tail) - log_target) / slope;
        const double lo = upper ? end : -infinity;
        const double hi = upper ? infinity : end;
        const double start = upper ? end + step : end - step;
        return increasing_root(g_and_slope, lo, hi, start, tolerance, log_tolerance, step);
    }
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

}  // namespace qel
