#include "partial_moments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../density/standard_density.hpp"
#include "../distribution/qel.hpp"
#include "../parameters/moments.hpp"
#include "../special/gauss_rules.hpp"
#include "../tails/scaled_tail.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {
namespace {

double whole_moment(const QEL& q, int order) {
    if (order == 0) {
        return 1.0;
    }
    const Moments m = moments_of(q.params);
    return order == 1 ? m.mean : m.variance + m.mean * m.mean;
}

double power(double x, int order) {
    return order == 0 ? 1.0 : order == 1 ? x : x * x;
}

}  // namespace

PartialMoments::PartialMoments(const QEL& q, int order) : q_(q), order_(order), whole_(whole_moment(q, order)) {
    if (order_ == 0) {
        return;
    }
    const TailGrid& g = q_.tails().grid;
    const std::size_t n = g.knots.size();
    below_.assign(n, 0.0);
    above_.assign(n, 0.0);
    below_[0] = beyond(g.knots[0], false);
    for (std::size_t i = 1; i < n; ++i) {
        below_[i] = below_[i - 1] + interval_integral(g.knots[i - 1], g.knots[i]);
    }
    above_[n - 1] = beyond(g.knots[n - 1], true);
    for (std::size_t i = n - 1; i-- > 0;) {
        above_[i] = above_[i + 1] + interval_integral(g.knots[i], g.knots[i + 1]);
    }
}

double PartialMoments::operator()(double x) const {
    return below_standardised((x - q_.params.loc) * q_.params.inv_scale);
}

double PartialMoments::below_standardised(double y) const {
    if (std::isnan(y)) {
        return y;
    }
    return y < q_.tails().median ? lower_integral(y) : whole_ - upper_integral(y);
}

double PartialMoments::lower_integral(double y) const {
    const TailGrid& g = q_.tails().grid;
    if (order_ == 0) {
        return lower_tail(g, y);
    }
    if (y < g.knots.front()) {
        return y == -std::numeric_limits<double>::infinity() ? 0.0 : beyond(y, false);
    }
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(g.knots.begin(), g.knots.end(), y) - g.knots.begin()) - 1;
    return below_[k] + interval_integral(g.knots[k], y);
}

double PartialMoments::upper_integral(double y) const {
    const TailGrid& g = q_.tails().grid;
    if (order_ == 0) {
        return upper_tail(g, y);
    }
    if (y >= g.knots.back()) {
        return y == std::numeric_limits<double>::infinity() ? 0.0 : beyond(y, true);
    }
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(g.knots.begin(), g.knots.end(), y) - g.knots.begin());
    return above_[k] + interval_integral(y, g.knots[k]);
}

// f(y) times the weighted moments of the ratio f(y -+ v) / f(y): with
// x = loc + scale y and s = -+scale, (x + s v)^n expanded in powers of v.
double PartialMoments::beyond(double y, bool upper) const {
    const TailGrid& g = q_.tails().grid;
    const ScaledTailMoments m = scaled_tail_moments(g.shape, y, upper, order_);
    const double x = q_.params.loc + q_.params.scale * y;
    const double s = upper ? q_.params.scale : -q_.params.scale;
    const double* j = m.moments;
    const double weighted = order_ == 1 ? x * j[0] + s * j[1] : x * x * j[0] + 2.0 * x * s * j[1] + s * s * j[2];
    return std::exp(m.log_density + g.log_inv_total) * weighted;
}

double PartialMoments::interval_integral(double lo, double hi) const {
    const TailGrid& g = q_.tails().grid;
    const QEL& q = q_;
    const int order = order_;
    const auto integrand = [&q, &g, order, lo](double offset) {
        return power(q.params.loc + q.params.scale * (lo + offset), order) * standard_density(g.shape, lo, offset);
    };
    return gauss10(integrand, hi - lo) * g.inv_total;
}

}  // namespace qel
