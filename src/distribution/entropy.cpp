#include "entropy.hpp"

#include <cmath>
#include <cstddef>
#include <limits>

#include "../density/standard_density.hpp"
#include "../special/constants.hpp"
#include "../special/gauss_rules.hpp"
#include "../tails/scaled_tail.hpp"
#include "qel.hpp"

namespace qel {
namespace {

// The integral of f log f beyond a grid end at y: f(y) times the integral
// of r (log f(y) + log r), r = f(y -+ v) / f(y).
double f_log_f_beyond(const StandardShape& k, double y, bool upper) {
    const double f = standard_density(k, y);
    if (!(f > 0.0)) {
        return 0.0;
    }
    const double log_f = std::log(f);
    return f * integral_beyond(k, y, upper, [log_f](double, double r) { return r * (log_f + std::log(r)); });
}

}  // namespace

double entropy_of(const QEL& q) {
    if (!q.params.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const TailGrid& g = q.tails().grid;
    const StandardShape& k = g.shape;
    if (g.normal.applies) {
        // The normal's, 1/2 log(2 pi e sigma^2).
        return 0.5 * (std::log(2.0 * pi) + 1.0) + std::log(g.normal.deviation) + q.params.log_scale;
    }
    double sum = f_log_f_beyond(k, g.knots.front(), false) + f_log_f_beyond(k, g.knots.back(), true);
    for (std::size_t i = 0; i + 1 < g.knots.size(); ++i) {
        const double knot = g.knots[i];
        // f log f vanishes where f underflows.
        const auto f_log_f = [&k, knot](double offset) {
            const double f = standard_density(k, knot, offset);
            return f > 0.0 ? f * std::log(f) : 0.0;
        };
        sum += gauss10(f_log_f, g.knots[i + 1] - knot);
    }
    // The grid's density integrates to 1 / inv_total: the entropy of the
    // normalised density is -inv_total * sum + log(1 / inv_total).
    return -sum * g.inv_total - g.log_inv_total + q.params.log_scale;
}

}  // namespace qel
