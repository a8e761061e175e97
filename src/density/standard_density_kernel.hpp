#pragma once
// The standardised density's hot path, forced inline (see
// special/force_inline.hpp): the element loops of pdf and logpdf, and the
// quadratures of the tails, run it without a call.  What lies off the path
// of ordinary points (a y or b s overflowing, s beyond 1e100) stays out of
// line in standard_density.cpp.  The forms and their reasons are in
// standard_density.hpp.

#include <cmath>
#include <limits>

#include "../parameters/standard_shape.hpp"
#include "../special/bessel_k1.hpp"
#include "../special/exact_sum.hpp"
#include "../special/force_inline.hpp"
#include "../special/unit_hypot.hpp"

namespace qel {
namespace density_kernel {

// sqrt(1 + y^2) for y = y.hi + y.lo, with its reciprocal.
struct Root {
    Sum s;
    double inverse;  // 1 / s.hi
};

QEL_FORCE_INLINE Root one_plus_square_root(Sum y) {
    const double abs_y = std::fabs(y.hi);
    if (abs_y > unit_hypot_is_abs_beyond) {
        const double inverse = 1.0 / abs_y;
        return {{abs_y, 0.5 * inverse + (y.hi < 0 ? -y.lo : y.lo)}, inverse};
    }
    const double square = y.hi * y.hi;
    const double square_error = std::fma(y.hi, y.hi, -square);
    const Sum t = exact_sum(1.0, square);
    const double hi = std::sqrt(t.hi);
    const double inverse = 1.0 / hi;
    // d sqrt(1 + y^2) / dy = y / s carries the low part of y.
    const double lo = ((std::fma(-hi, hi, t.hi) + (t.lo + square_error)) * 0.5 + y.lo * y.hi) * inverse;
    return {{hi, lo}, inverse};
}

// gamma + b y - a s, without cancellation (see the header), for a shape
// (a, b, gamma) whose products with y and s are finite.  The form is
// homogeneous in the shape.
QEL_FORCE_INLINE double exponent_of(double a, double b, double gamma, double inv_gamma, Sum y, Sum s) {
    const double ay = a * y.hi;
    const double bs = b * s.hi;
    // a y - b s: the two products and their rounding errors, exactly, and
    // the low parts.
    const double low = (std::fma(a, y.hi, -ay) - std::fma(b, s.hi, -bs)) + (a * y.lo - b * s.lo);
    const double size = std::fabs((ay - bs) + low);
    const double w = size * inv_gamma;
    if (w <= 1.0) {
        return -size * (w / (1.0 + std::sqrt(1.0 + w * w)));
    }
    if (w > 1e150) {
        return -size + gamma;
    }
    // -size times w / (1 + root), as -size plus size times one minus that
    // ratio: the large term then carries only its own rounding, and the
    // small one, about gamma, the rounding of the ratio.
    const double root = std::sqrt(1.0 + w * w);
    return -size + size * ((1.0 + 1.0 / (root + w)) / (1.0 + root));
}

// The exponent where a y or b s overflows (standard_density.cpp).
double exponent_beyond_range(const StandardShape& k, Sum y, Sum s);

QEL_FORCE_INLINE double exponent(const StandardShape& k, Sum y, Sum s) {
    if (std::isfinite(k.a * y.hi) && std::isfinite(k.b * s.hi)) {
        return exponent_of(k.a, k.b, k.gamma, k.inv_gamma, y, s);
    }
    return exponent_beyond_range(k, y, s);
}

// log(s^-1.5 K1(z) e^z sqrt(z)) for z = a s > 1 and s beyond 1e100, where
// s^1.5 overflows (standard_density.cpp).
double log_prefactor_far(double s, double z);

// s^-1.5 K1(z) e^z sqrt(z), z = a s > 1 and s at most 1e100: the scaled
// K1's rational with its argument 1/z and the powers of s from the one
// reciprocal of s, one division left, the rational's own.
QEL_FORCE_INLINE double prefactor(const StandardShape& k, const Root& root) {
    const ScaledK1 scaled = scaled_bessel_k1_at(k.inv_a * root.inverse);
    const double power = root.inverse * std::sqrt(root.inverse);
    return (scaled.numerator * power) / scaled.denominator;
}

}  // namespace density_kernel

QEL_FORCE_INLINE double standard_density(const StandardShape& k, double base, double offset = 0.0) {
    using namespace density_kernel;
    const Sum y = exact_sum(base, offset);
    if (std::isnan(y.hi)) {
        return y.hi;
    }
    if (std::isinf(y.hi)) {
        return 0.0;
    }
    const Root root = one_plus_square_root(y);
    const Sum& s = root.s;
    const double z = k.a * s.hi;
    if (!(z > 1.0)) {
        // Here a <= 1 and |b y| < 1: the plain product loses nothing.
        return k.a_over_pi * bessel_k1(z) * root.inverse * std::exp(k.gamma + k.b * y.hi + k.b * y.lo);
    }
    if (s.hi > 1e100) {
        return std::exp(k.half_log_a_minus_log_pi + log_prefactor_far(s.hi, z) + exponent(k, y, s));
    }
    return k.sqrt_a_over_pi * prefactor(k, root) * std::exp(exponent(k, y, s));
}

// log f: finite for every finite point, -inf at +-inf, NaN for NaN.  The
// same scaled K1 and exponent as the density, with one logarithm in place of
// its exponential.
QEL_FORCE_INLINE double log_standard_density(const StandardShape& k, double base, double offset = 0.0) {
    using namespace density_kernel;
    const Sum y = exact_sum(base, offset);
    if (std::isnan(y.hi)) {
        return y.hi;
    }
    if (std::isinf(y.hi)) {
        return -std::numeric_limits<double>::infinity();
    }
    const Root root = one_plus_square_root(y);
    const Sum& s = root.s;
    const double z = k.a * s.hi;
    if (!(z > 1.0)) {
        return k.log_a_over_pi + std::log(bessel_k1(z) / s.hi) + (k.gamma + k.b * y.hi + k.b * y.lo);
    }
    if (s.hi > 1e100) {
        return k.half_log_a_minus_log_pi + log_prefactor_far(s.hi, z) + exponent(k, y, s);
    }
    return k.half_log_a_minus_log_pi + std::log(prefactor(k, root)) + exponent(k, y, s);
}

}  // namespace qel
