#include "standard_density.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../special/bessel_k1.hpp"
#include "../special/exact_sum.hpp"
#include "../special/unit_hypot.hpp"

namespace qel {
namespace density_kernel {

// Where a y or b s overflows: a within 2^64 of the largest double with y
// moderate, the same form on the shape scaled by 2^-64 (exactly) and the
// result scaled back; |y| beyond that, where the decay (a -+ b)|y| alone
// exceeds the range of any density, the log stays finite where it can.
constexpr int overflow_shift = 64;

double exponent_beyond_range(const StandardShape& k, Sum y, Sum s) {
    if (s.hi < 0x1p64) {
        const double scaled = exponent_of(std::ldexp(k.a, -overflow_shift), std::ldexp(k.b, -overflow_shift),
                                          std::ldexp(k.gamma, -overflow_shift),
                                          std::ldexp(k.inv_gamma, overflow_shift), y, s);
        return std::ldexp(scaled, overflow_shift);
    }
    const double abs_y = std::fabs(y.hi);
    const double decay = y.hi >= 0 ? k.a - k.b : k.a + k.b;
    return k.gamma - decay * abs_y - k.a / (s.hi + abs_y);
}

double log_prefactor_far(double s, double z) {
    const ScaledK1 r = scaled_bessel_k1_above_one(z);
    return std::log(r.numerator / r.denominator) - 1.5 * std::log(s);
}

}  // namespace density_kernel

namespace {

// K1(z) e^z sqrt(z) for z > 1, as one number.
double scaled_k1(double z) {
    const ScaledK1 r = scaled_bessel_k1_above_one(z);
    return r.numerator / r.denominator;
}

// b - sign a u, for u in [0, 1) given with its complement 1 - u, in the
// one of two exact rearrangements whose terms are the smaller: b - sign a u
// cancels where |b| is near a u (a narrow bulk about b / gamma, or any
// bulk of a large a near y = 0), (b - sign a) + sign a (1 - u) where
// a - sign b is near a (1 - u) (b near +-a, out on b's side).
double exponent_drift(double a, double b, double sign, double u, double complement) {
    const double direct_size = std::max(std::fabs(b), a * u);
    const double complement_size = std::max(a - sign * b, a * complement);
    return direct_size <= complement_size ? b - sign * (a * u) : (b - sign * a) + sign * (a * complement);
}

}  // namespace

DensityRatio::DensityRatio(const StandardShape& k, double y) : k_(k), y_(y), abs_y_(std::fabs(y)) {
    s_ = unit_hypot(y);
    inv_s_plus_abs_y_ = 1.0 / (s_ + abs_y_);
    fast_ = k.a * s_ > 1.0 && s_ < 1e150;
    scaled_k1_ = fast_ ? scaled_k1(k.a * s_) : 0.0;
}

bool DensityRatio::product_form_at(double to, double s_to) const {
    return fast_ && k_.a * s_to > 1.0 && s_to < 1e150 && y_ * to > 0;
}

double DensityRatio::operator()(double v) const {
    const double to = y_ + v;
    const double s_to = unit_hypot(to);
    if (!product_form_at(to, s_to)) {
        return std::exp(log_standard_density(k_, y_, v) - log_standard_density(k_, y_));
    }
    const Factors f = factors(v, to, s_to);
    return f.bessel * (f.shrink * std::sqrt(f.shrink)) * std::exp(f.exponent);
}

double DensityRatio::log_of(double v) const {
    const double to = y_ + v;
    const double s_to = unit_hypot(to);
    if (!product_form_at(to, s_to)) {
        return log_standard_density(k_, y_, v) - log_standard_density(k_, y_);
    }
    const Factors f = factors(v, to, s_to);
    return std::log(f.bessel) + 1.5 * std::log(f.shrink) + f.exponent;
}

DensityRatio::Factors DensityRatio::factors(double v, double to, double s_to) const {
    const double abs_to = std::fabs(to);
    // E(y + v) - E(y) = v (b - a (2y + v) / (s_to + s)), since
    // s_to - s = ((y + v)^2 - y^2) / (s_to + s).  With y and y + v on one
    // side of 0, |2y + v| / (s_to + s) falls short of 1 by
    // (1 / (s_to + |y + v|) + 1 / (s + |y|)) / (s_to + s); the bracket is
    // formed from whichever of the two that keeps its digits, however close
    // b is to +-a and however narrow the bulk of a large a.
    const double shortfall = (1.0 / (s_to + abs_to) + inv_s_plus_abs_y_) / (s_to + s_);
    const double reach = (abs_to + abs_y_) / (s_to + s_);
    const double exponent_change = v * exponent_drift(k_.a, k_.b, y_ > 0 ? 1.0 : -1.0, reach, shortfall);
    return {scaled_k1(k_.a * s_to) / scaled_k1_, s_ / s_to, exponent_change};
}

double log_density_slope(const StandardShape& k, double y) {
    const double s = unit_hypot(y);
    const double z = k.a * s;
    // K1'(z)/K1(z) is about -1 - 1/(2z) for large z and -1/z for small z.
    if (!(z > 1.0)) {
        return k.b - (1.0 / z) * k.a * (y / s) - (y / s) / s;
    }
    // The exponent's slope b - a y / s, with 1 - |y| / s = 1 / (s (s + |y|)).
    const double abs_y = std::fabs(y);
    const double drift = exponent_drift(k.a, k.b, y < 0 ? -1.0 : 1.0, abs_y / s, 1.0 / s / (s + abs_y));
    return drift - 1.5 * (y / s) / s;
}

}  // namespace qel
