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
    ScaledTailMoments m{log_standard_density(k, y), {0.0, 0.0, 0.0}};
    if (!std::isfinite(m.log_density)) {
        return m;
    }
    m.moments[0] = integral_beyond(k, y, upper, [](double, double) { return 1.0; });
    if (order >= 1) {
        m.moments[1] = integral_beyond(k, y, upper, [](double v, double) { return v; });
    }
    if (order >= 2) {
        m.moments[2] = integral_beyond(k, y, upper, [](double v, double) { return v * v; });
    }
    return m;
}

}  // namespace qel
