#include "partial_moments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../density/standard_density.hpp"
#include "../distribution/cumulative.hpp"
#include "../distribution/qel.hpp"
#include "../parameters/moments.hpp"
#include "../parameters/standardised.hpp"
#include "../special/gauss_rules.hpp"
#include "../tails/normal_limit.hpp"
#include "../tails/scaled_tail.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {
namespace {

// Pieces per grid interval for a weight of degree n.  Measured against an
// independent quadrature over random shapes: one piece holds 4e-14 of the
// scale of E[|X|^n; X <= x] up to n = 6 and loses it from n = 8 (1e-12;
// 5e-10 at n = 12), one per 8 orders holds it to n = 40; one per 6 leaves
// a margin.
int pieces_for(int order) { return 1 + order / 6; }

// x^n by repeated squaring: a few products where std::pow costs a call
// many times their price, and for n = 2 the one product x * x.
double integer_power(double x, int n) {
    double result = 1.0;
    for (double factor = x; n > 0; n >>= 1, factor *= factor) {
        if (n & 1) {
            result *= factor;
        }
    }
    return result;
}

// The power of two in which a moment's integrals are formed: just above
// the larger of |loc| and scale (so that loc and scale are below 1 in size
// and X in units stays within 1 + |y|), or just above X's typical size,
// max(|loc + scale centre|, scale deviation), where that is smaller: for
// large a and b = 0 the spread is 1/sqrt(a) of the scale, and its sixth
// power in the larger unit underflows where the moment itself is an
// ordinary number.  Outside the bulk X in the smaller unit is then at most
// a few hundred deviations' worth, far beyond where the density is 0.
int unit_exponent_for(const QEL& q, int order, double loc, double scale) {
    if (order == 0) {
        return 0;
    }
    const StandardShape& k = q.params.shape;
    const double typical = std::max(std::fabs(loc + scale * k.centre), scale * k.deviation);
    const double largest = std::max(std::fabs(loc), scale);
    // A spread below the normal doubles has moments that underflow in any unit.
    return std::ilogb(typical >= std::numeric_limits<double>::min() ? std::min(largest, typical) : largest) + 1;
}

}  // namespace

PartialMoments::PartialMoments(const QEL& q, int order) : PartialMoments(q, order, q.params.loc, q.params.scale) {}

PartialMoments PartialMoments::standardised(const QEL& q, int order) { return PartialMoments(q, order, 0.0, 1.0); }

PartialMoments::PartialMoments(const QEL& q, int order, double loc, double scale)
    : PartialMoments(q, order, loc, scale, unit_exponent_for(q, order, loc, scale)) {
    if (order_ == 0 || q_.tails().grid.normal.applies || scaled_tail::reach_cuts_tails(q_.params.shape)) {
        return;
    }
    bool finite = std::isfinite(whole_);
    for (std::size_t i = 0; i < below_.size(); ++i) {
        finite = finite && std::isfinite(below_[i]) && std::isfinite(above_[i]);
    }
    const int wide_exponent = moment_unit_exponent(q.params, order, loc, scale);
    if (!finite && wide_exponent > unit_exponent_) {
        wide_ = std::shared_ptr<const PartialMoments>(new PartialMoments(q, order, loc, scale, wide_exponent));
    }
}

PartialMoments::PartialMoments(const QEL& q, int order, double loc, double scale, int unit_exponent)
    : q_(q),
      order_(order),
      loc_(loc),
      scale_(scale),
      unit_exponent_(unit_exponent),
      unit_loc_(std::ldexp(loc, -unit_exponent_)),
      unit_scale_(std::ldexp(scale, -unit_exponent_)),
      whole_(moment_of_order(q.params, order, unit_loc_, unit_scale_)),
      whole_in_x_(moment_of_order(q.params, order, loc, scale)),
      pieces_(pieces_for(order)),
      upper_from_(std::numeric_limits<double>::infinity()),
      magnitude_below_last_(0.0) {
    if (order_ == 0 || q_.tails().grid.normal.applies || scaled_tail::reach_cuts_tails(q_.params.shape)) {
        return;
    }
    const TailGrid& g = q_.tails().grid;
    const std::size_t n = g.knots.size();
    std::vector<SignedMass> intervals(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        intervals[i] = interval_integral(g.knots[i], g.knots[i + 1]);
    }
    std::vector<SignedMass> below(n);
    std::vector<SignedMass> above(n);
    below[0] = beyond(g.knots[0], false, false, std::numeric_limits<double>::infinity());
    for (std::size_t i = 1; i < n; ++i) {
        below[i] = below[i - 1] + intervals[i - 1];
    }
    above[n - 1] = beyond(g.knots[n - 1], true, false, std::numeric_limits<double>::infinity());
    for (std::size_t i = n - 1; i-- > 0;) {
        above[i] = above[i + 1] + intervals[i];
    }
    below_.resize(n);
    above_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        below_[i] = below[i].value;
        above_[i] = above[i].value;
        if (std::isfinite(whole_) && std::isinf(upper_from_) && above[i].magnitude <= below[i].magnitude) {
            upper_from_ = g.knots[i];
        }
    }
    magnitude_below_last_ = below[n - 1].magnitude;
}

double PartialMoments::operator()(double x) const {
    // Standardised as the cumulative distribution standardises x, so that
    // order 0 is its value.
    const double inv_scale = 1.0 / scale_;
    const double y = qel::standardised(x, loc_, scale_, inv_scale);
    return below_standardised(y, order_ == 0 ? 0.0 : standardised_error(x, y, loc_, scale_, inv_scale));
}

double PartialMoments::below_standardised(double y, double y_error) const {
    const double value = below_here(y, y_error);
    if (wide_ && !std::isfinite(value) && !std::isnan(y)) {
        return wide_->below_here(y, y_error);
    }
    return value;
}

double PartialMoments::below_here(double y, double y_error) const {
    if (std::isnan(y)) {
        return y;
    }
    if (order_ == 0) {
        return standard_cdf_at(q_, y);
    }
    if (q_.tails().grid.normal.applies) {
        if (std::isinf(y)) {
            return y < 0 ? 0.0 : whole_in_x_;
        }
        return in_x_units(normal_below(y, y_error));
    }
    if (scaled_tail::reach_cuts_tails(q_.params.shape)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (std::isinf(y)) {
        return y < 0 ? 0.0 : whole_in_x_;
    }
    const TailGrid& g = q_.tails().grid;
    double value = 0.0;
    if (y < g.knots.front()) {
        value = beyond(y, false, true, std::numeric_limits<double>::infinity()).value;
    } else if (y >= upper_from_) {
        value = in_x_units(whole_ - upper_integral(y));
    } else if (y > g.knots.back()) {
        value = in_x_units(past_the_grid(y));
    } else {
        value = in_x_units(lower_integral(y));
    }
    // Where the moment has left the doubles, so has its derivative.
    const double shift = y_error == 0.0 || !std::isfinite(value) ? 0.0 : y_error * weighted_density(y, true);
    return std::isfinite(shift) ? value + shift : value;
}

double PartialMoments::weighted_density(double y, bool in_x) const {
    const TailGrid& g = q_.tails().grid;
    const double x = unit_loc_ + unit_scale_ * y;
    if (x == 0.0) {
        return 0.0;
    }
    const double log_unit = in_x ? order_ * unit_exponent_ * std::log(2.0) : 0.0;
    const double size =
        std::exp(log_standard_density(g.shape, y) + g.log_inv_total + order_ * std::log(std::fabs(x)) + log_unit);
    return x < 0.0 && order_ % 2 == 1 ? -size : size;
}

double PartialMoments::in_x_units(double value) const { return std::ldexp(value, order_ * unit_exponent_); }

// From the grid's first knot to its last.
double PartialMoments::lower_integral(double y) const {
    const TailGrid& g = q_.tails().grid;
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(g.knots.begin(), g.knots.end(), y) - g.knots.begin()) - 1;
    return below_[k] + interval_integral(g.knots[k], y).value;
}

double PartialMoments::upper_integral(double y) const {
    const TailGrid& g = q_.tails().grid;
    if (y >= g.knots.back()) {
        return beyond(y, true, false, std::numeric_limits<double>::infinity()).value;
    }
    const std::size_t k =
        static_cast<std::size_t>(std::upper_bound(g.knots.begin(), g.knots.end(), y) - g.knots.begin());
    return above_[k] + interval_integral(y, g.knots[k]).value;
}

double PartialMoments::past_the_grid(double y) const {
    const SignedMass above = beyond(y, true, false, std::numeric_limits<double>::infinity());
    if (std::isfinite(whole_) && above.magnitude <= magnitude_below_last_) {
        return whole_ - above.value;
    }
    const double last = q_.tails().grid.knots.back();
    return below_.back() + beyond(last, true, false, y - last).value;
}

// The normal's partial moments, in x = m + s z: the sum over k of
// C(n, k) m^(n-k) s^k times the standard normal's E[Z^k; Z <= z], which
// follow from E[Z^k; Z <= z] = -z^(k-1) phi(z) + (k - 1) E[Z^(k-2); Z <= z]
// (above z, z^(k-1) phi(z) + (k - 1) E[Z^(k-2); Z > z]), each a sum of
// terms of one sign on the side of the median where the tail is the small
// part, which is the side taken.
double PartialMoments::normal_below(double y, double y_error) const {
    if (std::isinf(y)) {
        return y < 0 ? 0.0 : whole_;
    }
    // The score from the exact y: y's rounding is many of the normal's
    // narrow deviations here, too many to carry to first order.
    const NormalLimit& n = q_.tails().grid.normal;
    const double z = normal_score(n, y, y_error);
    const double m = unit_loc_ + (unit_scale_ * n.mean_hi + unit_scale_ * n.mean_lo);
    const double s = unit_scale_ * n.deviation;
    const double density = standard_normal_density(z);
    const bool lower = z < 0;
    const double side = lower ? -1.0 : 1.0;  // the first term's sign
    // z^(k-1) phi(z) goes to 0 with phi, also where z's power overflows (a
    // deviation that is tiny against the distance of y).
    double z_power_density = density;  // z^(k-1) phi(z), from k = 1
    double two_back = lower ? standard_normal_below(z) : standard_normal_below(-z);  // order k - 2
    double one_back = side * density;                                             // order k - 1
    double sum = std::pow(m, order_) * two_back + order_ * std::pow(m, order_ - 1) * s * one_back;
    double choose = order_;  // C(n, 1)
    double s_power = s;
    for (int k = 2; k <= order_; ++k) {
        z_power_density = density == 0.0 ? 0.0 : z_power_density * z;
        const double moment = side * z_power_density + (k - 1) * two_back;
        choose = choose * (order_ - k + 1) / k;
        s_power *= s;
        sum += choose * std::pow(m, order_ - k) * s_power * moment;
        two_back = one_back;
        one_back = moment;
    }
    return lower ? sum : whole_ - sum;
}

SignedMass PartialMoments::beyond(double y, bool upper, bool in_x, double limit) const {
    const TailGrid& g = q_.tails().grid;
    const double x = unit_loc_ + unit_scale_ * y;
    const PowerTail t = power_tail_beyond(g.shape, y, upper, x, unit_scale_, order_, limit);
    if (t.integral.magnitude == 0.0 || !std::isfinite(t.log_density)) {
        return {};
    }
    // One exponential of the sum of the logs: the density and the weight's
    // size may each leave the double range where their product does not.
    const double log_unit = in_x ? order_ * unit_exponent_ * std::log(2.0) : 0.0;
    const double log_factor = t.log_density + g.log_inv_total + t.log_size + log_unit;
    const double value = t.integral.value == 0.0
                             ? 0.0
                             : std::copysign(std::exp(log_factor + std::log(std::fabs(t.integral.value))),
                                             t.integral.value);
    return {value, std::exp(log_factor + std::log(t.integral.magnitude))};
}

SignedMass PartialMoments::interval_integral(double lo, double hi) const {
    const TailGrid& g = q_.tails().grid;
    const int order = order_;
    const double loc = unit_loc_;
    const double scale = unit_scale_;
    SignedMass sum;
    double start = lo;
    for (int i = 1; i <= pieces_; ++i) {
        const double end = i == pieces_ ? hi : lo + (hi - lo) * i / pieces_;
        const auto integrand = [&g, order, loc, scale, start](double offset) {
            const double x = loc + scale * (start + offset);
            const double weight = integer_power(x, order);
            const double density = standard_density(g.shape, start, offset);
            if (std::isfinite(weight) || density == 0.0) {
                return SignedMass::of(density == 0.0 ? 0.0 : weight * density);
            }
            // A power past the largest double against a density that may
            // bring it back: their product from the logs.
            const double size = std::exp(order * std::log(std::fabs(x)) + log_standard_density(g.shape, start, offset));
            return SignedMass::of(x < 0.0 && order % 2 == 1 ? -size : size);
        };
        sum += gauss10(integrand, end - start);
        start = end;
    }
    return sum * g.inv_total;
}

}  // namespace qel
