#include "partial_moments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../density/standard_density.hpp"
#include "../distribution/qel.hpp"
#include "../parameters/moments.hpp"
#include "../parameters/standardised.hpp"
#include "../special/gauss_rules.hpp"
#include "../tails/normal_limit.hpp"
#include "../tails/scaled_tail.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {
namespace {

double whole_moment(const QEL& q, int order, double loc, double scale) {
    if (order == 0) {
        return 1.0;
    }
    const Moments m = moments_of(q.params, loc, scale);
    return order == 1 ? m.mean : m.variance + m.mean * m.mean;
}

double power(double x, int order) {
    return order == 0 ? 1.0 : order == 1 ? x : x * x;
}

}  // namespace

PartialMoments::PartialMoments(const QEL& q, int order) : PartialMoments(q, order, q.params.loc, q.params.scale) {}

PartialMoments PartialMoments::standardised(const QEL& q, int order) { return PartialMoments(q, order, 0.0, 1.0); }

PartialMoments::PartialMoments(const QEL& q, int order, double loc, double scale)
    : q_(q),
      order_(order),
      loc_(loc),
      scale_(scale),
      unit_exponent_(order == 0 ? 0 : std::ilogb(std::max(std::fabs(loc), scale)) + 1),
      unit_loc_(std::ldexp(loc, -unit_exponent_)),
      unit_scale_(std::ldexp(scale, -unit_exponent_)),
      whole_(whole_moment(q, order, unit_loc_, unit_scale_)) {
    if (order_ == 0 || q_.tails().grid.normal.applies) {
        return;
    }
    const TailGrid& g = q_.tails().grid;
    const std::size_t n = g.knots.size();
    below_.assign(n, 0.0);
    above_.assign(n, 0.0);
    below_[0] = beyond(g.knots[0], false, false);
    for (std::size_t i = 1; i < n; ++i) {
        below_[i] = below_[i - 1] + interval_integral(g.knots[i - 1], g.knots[i]);
    }
    above_[n - 1] = beyond(g.knots[n - 1], true, false);
    for (std::size_t i = n - 1; i-- > 0;) {
        above_[i] = above_[i + 1] + interval_integral(g.knots[i], g.knots[i + 1]);
    }
}

double PartialMoments::operator()(double x) const {
    // Standardised as the cumulative distribution standardises x, so that
    // order 0 is its value.
    return below_standardised(qel::standardised(x, loc_, scale_, 1.0 / scale_));
}

double PartialMoments::below_standardised(double y) const {
    if (std::isnan(y)) {
        return y;
    }
    if (order_ != 0 && q_.tails().grid.normal.applies) {
        return in_x_units(normal_below(y));
    }
    if (order_ != 0 && scaled_tail::reach_cuts_tails(q_.params.shape)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (y >= q_.tails().median) {
        return in_x_units(whole_ - upper_integral(y));
    }
    if (order_ != 0 && y < q_.tails().grid.knots.front()) {
        return y == -std::numeric_limits<double>::infinity() ? 0.0 : beyond(y, false, true);
    }
    return in_x_units(lower_integral(y));
}

double PartialMoments::in_x_units(double value) const { return std::ldexp(value, order_ * unit_exponent_); }

// For orders 1 and 2, y from the grid's first knot on: below it
// below_standardised takes the tail's moments in X's units itself.
double PartialMoments::lower_integral(double y) const {
    const TailGrid& g = q_.tails().grid;
    if (order_ == 0) {
        return lower_tail(g, y);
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
        return y == std::numeric_limits<double>::infinity() ? 0.0 : beyond(y, true, false);
    }
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(g.knots.begin(), g.knots.end(), y) - g.knots.begin());
    return above_[k] + interval_integral(y, g.knots[k]);
}

// The normal's partial moments, in x = m + s z: E[X; Z <= z] = m Phi - s phi
// and E[X^2; Z <= z] = m^2 Phi - 2 m s phi + s^2 (Phi - z phi), each taken
// from the side of the median where its tail is the small part.
double PartialMoments::normal_below(double y) const {
    if (std::isinf(y)) {
        return y < 0 ? 0.0 : whole_;
    }
    const NormalLimit& n = q_.tails().grid.normal;
    const double z = normal_score(n, y);
    const double m = unit_loc_ + (unit_scale_ * n.mean_hi + unit_scale_ * n.mean_lo);
    const double s = unit_scale_ * n.deviation;
    const double density = standard_normal_density(z);
    // z phi(z) goes to 0 with phi, also where z itself is infinite (a
    // deviation that is tiny against the distance of y).
    const double z_density = density == 0.0 ? 0.0 : z * density;
    if (z < 0) {
        const double tail = normal_lower_tail(n, y);
        return order_ == 1 ? m * tail - s * density
                           : m * m * tail - 2.0 * m * s * density + s * s * (tail - z_density);
    }
    const double tail = normal_upper_tail(n, y);
    const double above = order_ == 1 ? m * tail + s * density
                                     : m * m * tail + 2.0 * m * s * density + s * s * (tail + z_density);
    return whole_ - above;
}

// f(y) times the weighted moments of the ratio f(y -+ v) / f(y): with
// x = loc + scale y and step = -+scale times the decay length, (x + step t)^n
// expanded in powers of t, the distance in decay lengths.
double PartialMoments::beyond(double y, bool upper, bool in_x) const {
    const TailGrid& g = q_.tails().grid;
    const ScaledTailMoments m = scaled_tail_moments(g.shape, y, upper, order_);
    const double x = unit_loc_ + unit_scale_ * y;
    const double step = (upper ? unit_scale_ : -unit_scale_) * m.unit;
    const double* j = m.moments;
    // In units of the larger of |x| and |step|, whose power joins the
    // exponential: x^2 alone overflows, and meets a density that underflows,
    // far out in a tail.
    const double magnitude = std::max(std::fabs(x), std::fabs(step));
    const double u = x / magnitude;
    const double w = step / magnitude;
    const double weighted = order_ == 1 ? u * j[0] + w * j[1] : u * u * j[0] + 2.0 * u * w * j[1] + w * w * j[2];
    if (weighted == 0.0 || !std::isfinite(m.log_density)) {
        return 0.0;
    }
    // One exponential of the sum of the logs: the density and the magnitude's
    // power may each leave the double range where their product does not.
    const double log_unit = in_x ? order_ * unit_exponent_ * std::log(2.0) : 0.0;
    const double log_size = m.log_density + g.log_inv_total + order_ * std::log(magnitude) +
                            std::log(std::fabs(weighted)) + log_unit;
    return std::copysign(std::exp(log_size), weighted);
}

double PartialMoments::interval_integral(double lo, double hi) const {
    const TailGrid& g = q_.tails().grid;
    const int order = order_;
    const double loc = unit_loc_;
    const double scale = unit_scale_;
    const auto integrand = [&g, order, loc, scale, lo](double offset) {
        return power(loc + scale * (lo + offset), order) * standard_density(g.shape, lo, offset);
    };
    return gauss10(integrand, hi - lo) * g.inv_total;
}

}  // namespace qel
