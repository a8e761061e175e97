#include "entropy.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "gauss_rules.hpp"
#include "qel.hpp"
#include "standard_density.hpp"

namespace qel {

double entropy_of(const QEL& q) {
    if (!q.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const TailGrid& g = q.tails().grid;
    const StandardShape& k = g.shape;
    // f log f vanishes where f underflows.
    const auto f_log_f = [&k](double y) {
        const double f = standard_density(k, y);
        return f > 0.0 ? f * std::log(f) : 0.0;
    };
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < g.knots.size(); ++i) {
        sum += gauss10(f_log_f, g.knots[i], g.knots[i + 1]);
    }
    // The grid's density integrates to 1 / inv_total: the entropy of the
    // normalised density is -inv_total * sum + log(1 / inv_total).
    return -sum * g.inv_total - g.log_inv_total + q.log_scale;
}

}  // namespace qel
