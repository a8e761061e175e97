/*
 * Measures the tail beyond y against the density at y. Both functions take log f(y) first, return
 * early if it is not finite, and otherwise pass integral_beyond a weight to put on the ratio of
 * densities. Keeping log f(y) outside the integral lets the results stay in range where f(y)
 * itself underflows.
 */
#include "scaled_tail.hpp"

namespace qel {

double log_tail_beyond(const StandardShape& k, double y, bool upper) {
    const double log_f = log_standard_density(k, y);
    if (!std::isfinite(log_f)) {
        return log_f;
    }
    return log_f + std::log(integral_beyond(k, y, upper, [](double, double r) { return r; }));
}

PowerTail power_tail_beyond(const StandardShape& k, double y, bool upper, double x, double scale, int order,
                            double limit) {
    // The decay length is at most the integral's reach, where a Cauchy-like
    // tail is cut off long before its asymptotic decay sets in.
    const double decay = std::min(tail_decay_length(k, y, upper), scaled_tail::farthest_reach);
    const double unit = std::min(decay, std::max(std::fabs(y), 1.0));
    const double step = scale * unit;
    const double size = std::max(std::fabs(x), step);
    PowerTail tail{log_standard_density(k, y), order * std::log(size), {}};
    if (!std::isfinite(tail.log_density)) {
        return tail;
    }
    const double origin = x / size;
    // For the upper tail with x = 1, scale = 2 and unit = 3, step and size are 6, origin is 1/6
    // and slope is 1; at v = 3 base is 7/6, and 7/6 of size is 7 = x + scale v.
    const double slope = (upper ? step : -step) / size;
    const double per_unit = 1.0 / unit;
    const auto weighted = [origin, slope, per_unit, order](double v, double log_r) {
        const double base = origin + slope * (v * per_unit);
        // Order 0 means a weight of 1 even where base is 0, so this test must precede the one for
        // zero.
        if (order == 0) {
            return SignedMass::of(std::exp(log_r));
        }
        if (base == 0.0) {
            return SignedMass{};
        }
        const double magnitude = std::exp(order * std::log(std::fabs(base)) + log_r);
        return SignedMass{base < 0.0 && order % 2 == 1 ? -magnitude : magnitude, magnitude};
    };
    // Degree 0 would select the fixed probability ends, so order 0 is passed as 1.
    tail.integral = integral_beyond<true>(k, y, upper, weighted, TailReach{std::max(order, 1), limit});
    return tail;
}

}  // namespace qel
