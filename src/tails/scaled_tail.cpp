#include "scaled_tail.hpp"

namespace qel {

double log_tail_beyond(const StandardShape& k, double y, bool upper) {
    const double log_f = log_standard_density(k, y);
    if (!std::isfinite(log_f)) {
        return log_f;
    }
    return log_f + std::log(integral_beyond(k, y, upper, [](double, double r) { return r; }));
}

ScaledTailMoments scaled_tail_moments(const StandardShape& k, double y, bool upper, int order) {
    // The decay length is at most the integral's reach, where a Cauchy-like
    // tail is cut off long before its asymptotic decay sets in.
    const double decay = std::min(tail_decay_length(k, y, upper), scaled_tail::farthest_reach);
    ScaledTailMoments m{log_standard_density(k, y), std::min(decay, std::max(std::fabs(y), 1.0)), {0.0, 0.0, 0.0}};
    if (!std::isfinite(m.log_density)) {
        return m;
    }
    const double per_unit = 1.0 / m.unit;
    m.moments[0] = integral_beyond(k, y, upper, [](double, double r) { return r; });
    if (order >= 1) {
        m.moments[1] = integral_beyond<true>(k, y, upper, [per_unit](double v, double log_r) {
            return v == 0.0 ? 0.0 : std::exp(std::log(v * per_unit) + log_r);
        });
    }
    if (order >= 2) {
        m.moments[2] = integral_beyond<true>(k, y, upper, [per_unit](double v, double log_r) {
            return v == 0.0 ? 0.0 : std::exp(2.0 * std::log(v * per_unit) + log_r);
        });
    }
    return m;
}

}  // namespace qel
