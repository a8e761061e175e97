#include "scaled_tail.hpp"

namespace qel {

double log_tail_beyond(const StandardShape& k, double y, bool upper) {
    const double log_f = log_standard_density(k, y);
    if (!std::isfinite(log_f)) {
        return log_f;
    }
    return log_f + std::log(integral_beyond(k, y, upper, [](double) { return 1.0; }));
}

}  // namespace qel
