#include "scaled_tail.hpp"

namespace qel {

double log_tail_beyond(const StandardShape& k, double y, bool upper) {
    const double log_f = log_standard_density(k, y);
    if (!std::isfinite(log_f)) {
        return log_f;
    }
    return log_f + std::log(integral_beyond(k, y, upper, [](double, double) { return 1.0; }));
}

ScaledTailMoments scaled_tail_moments(const StandardShape& k, double y, bool upper, int order) {
    // The unit is at most the integral's reach, where a Cauchy-like tail is
    // cut off long before its asymptotic decay sets in.
    ScaledTailMoments m{log_standard_density(k, y),
                        std::min(tail_decay_length(k, y, upper), scaled_tail::farthest_reach),
                        {0.0, 0.0, 0.0}};
    if (!std::isfinite(m.log_density)) {
        return m;
    }
    const double per_unit = 1.0 / m.unit;
    m.moments[0] = integral_beyond(k, y, upper, [](double, double) { return 1.0; });
    if (order >= 1) {
        m.moments[1] = integral_beyond(k, y, upper, [per_unit](double v, double) { return v * per_unit; });
    }
    if (order >= 2) {
        m.moments[2] = integral_beyond(k, y, upper, [per_unit](double v, double) {
            const double t = v * per_unit;
            return t * t;
        });
    }
    return m;
}

}  // namespace qel
