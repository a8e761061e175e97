#include "scaled_tail.hpp"

#include <algorithm>
#include <cmath>

#include "../special/gauss_rules.hpp"
#include "../density/standard_density.hpp"

namespace qel {
namespace {

// Piece ends in decay lengths: each piece's share of the integral falls as
// fast as its length grows, so the 10-point rule stays far below the
// rounding of the sum in every piece.
constexpr double decay_ends[] = {0.5, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 24.0, 32.0, 48.0};
// A piece is at most this fraction of the distance to the singularities.
constexpr double singular_reach = 0.5;
// Where a is so small that 48 decay lengths pass the largest doubles, the
// tail is Cauchy-like out to there, and what lies beyond this reach is
// below 1/reach of it.
constexpr double farthest_reach = 1e300;

}  // namespace

double log_tail_beyond(const StandardShape& k, double y, bool upper) {
    const double log_f = log_standard_density(k, y);
    if (!std::isfinite(log_f)) {
        return log_f;
    }
    const double direction = upper ? 1.0 : -1.0;
    const double asymptotic_rate = upper ? k.a - k.b : k.a + k.b;
    const double local_rate = -direction * log_density_slope(k, y);
    const double rate = local_rate > 0 ? std::min(local_rate, asymptotic_rate) : asymptotic_rate;
    const double length = 1.0 / rate;

    const auto ratio = [&](double v) {
        const double r = std::exp(log_density_ratio(k, y, direction * v));
        return std::isfinite(r) ? r : 0.0;
    };
    double integral = 0.0;
    double v = 0.0;
    for (const double end : decay_ends) {
        const double target = std::min(end * length, farthest_reach);
        while (v < target) {
            const double t = y + direction * v;
            const double reach = singular_reach * std::sqrt(1.0 + t * t);
            const double next = std::min(target, v + reach);
            integral += gauss10([&ratio, v](double offset) { return ratio(v + offset); }, next - v);
            v = next;
        }
    }
    return log_f + std::log(integral);
}

}  // namespace qel
