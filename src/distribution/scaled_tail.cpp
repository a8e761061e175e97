#include "scaled_tail.hpp"

#include <algorithm>
#include <cmath>

#include "gauss_rules.hpp"
#include "standard_density.hpp"

namespace qel {
namespace {

// Piece ends in decay lengths: each piece's share of the integral falls as
// fast as its length grows, so the 10-point rule stays far below the
// rounding of the sum in every piece.
constexpr double decay_ends[] = {0.5, 1.0, 2.0, 3.0, 4.0, 6.0, 8.0, 12.0, 16.0, 24.0, 32.0, 48.0};
// A piece is at most this fraction of the distance to the singularities.
constexpr double singular_reach = 0.5;

// The integral of weight(v) f(y -+ v) / f(y) over v > 0, piece by piece
// (see the header): one layout of pieces for the tail and its moments.
template <class Weight>
double integrate_beyond(const StandardShape& k, double y, bool upper, const Weight& weight) {
    const double direction = upper ? 1.0 : -1.0;
    const double asymptotic_rate = upper ? k.a - k.b : k.a + k.b;
    const double local_rate = -direction * log_density_slope(k, y);
    const double rate = local_rate > 0 ? std::min(local_rate, asymptotic_rate) : asymptotic_rate;
    const double length = 1.0 / rate;

    const auto integrand = [&](double v) {
        const double r = std::exp(log_density_ratio(k, y, y + direction * v));
        return std::isfinite(r) ? weight(v) * r : 0.0;
    };
    double integral = 0.0;
    double v = 0.0;
    for (const double end : decay_ends) {
        const double target = end * length;
        while (v < target) {
            const double t = y + direction * v;
            const double reach = singular_reach * std::sqrt(1.0 + t * t);
            const double next = std::min(target, v + reach);
            integral += gauss10(integrand, v, next);
            v = next;
        }
    }
    return integral;
}

}  // namespace

double log_tail_beyond(const StandardShape& k, double y, bool upper) {
    const double log_f = log_standard_density(k, y);
    if (!std::isfinite(log_f)) {
        return log_f;
    }
    return log_f + std::log(integrate_beyond(k, y, upper, [](double) { return 1.0; }));
}

ScaledTailMoments scaled_tail_moments(const StandardShape& k, double y, bool upper, int order) {
    ScaledTailMoments m{log_standard_density(k, y), {0.0, 0.0, 0.0}};
    if (!std::isfinite(m.log_density)) {
        return m;
    }
    m.moments[0] = integrate_beyond(k, y, upper, [](double) { return 1.0; });
    if (order >= 1) {
        m.moments[1] = integrate_beyond(k, y, upper, [](double v) { return v; });
    }
    if (order >= 2) {
        m.moments[2] = integrate_beyond(k, y, upper, [](double v) { return v * v; });
    }
    return m;
}

}  // namespace qel
