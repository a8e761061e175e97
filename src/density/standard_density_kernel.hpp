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
#include "../lanes/lanes.hpp"

namespace qel {
namespace density_kernel {

// The helpers written as templates serve doubles and the batch path's lanes
// (lanes/lanes.hpp, density_lanes.hpp) alike, each lane running the same
// operations in the same order; branches are the callers'.  The exponent's
// two forms by w are the scalar kernel's alone: the lanes take both with
// one division (density_lanes.hpp).

// sqrt(1 + y^2) for y = y.hi + y.lo, with its reciprocal.
template <class T>
struct RootOf {
    SumOf<T> s;
    T inverse;  // 1 / s.hi
};
using Root = RootOf<double>;

// For |y| at most unit_hypot_is_abs_beyond.
template <class T>
QEL_FORCE_INLINE RootOf<T> one_plus_square_root_within(SumOf<T> y) {
    const T square = y.hi * y.hi;
    const T square_error = lane_fma(y.hi, y.hi, -square);
    const SumOf<T> t = exact_sum(1.0, square);
    const T hi = lane_sqrt(t.hi);
    const T inverse = 1.0 / hi;
    // d sqrt(1 + y^2) / dy = y / s carries the low part of y.
    const T lo = ((lane_fma(-hi, hi, t.hi) + (t.lo + square_error)) * 0.5 + y.lo * y.hi) * inverse;
    return {{hi, lo}, inverse};
}

QEL_FORCE_INLINE Root one_plus_square_root(Sum y) {
    const double abs_y = std::fabs(y.hi);
    if (abs_y > unit_hypot_is_abs_beyond) {
        const double inverse = 1.0 / abs_y;
        return {{abs_y, 0.5 * inverse + (y.hi < 0 ? -y.lo : y.lo)}, inverse};
    }
    return one_plus_square_root_within(y);
}

// gamma + b y - a s, without cancellation (see the header), for a shape
// (a, b, gamma) whose products with y and s are finite, from
// size = |a y - b s| and w = size / gamma, in one of three forms by w.
// The forms are homogeneous in the shape.

// a y - b s: the two products and their rounding errors, exactly, and the
// low parts; its magnitude.
template <class T>
QEL_FORCE_INLINE T exponent_size(T a, T b, SumOf<T> y, SumOf<T> s) {
    const T ay = a * y.hi;
    const T bs = b * s.hi;
    const T low = (lane_fma(a, y.hi, -ay) - lane_fma(b, s.hi, -bs)) + (a * y.lo - b * s.lo);
    return lane_abs((ay - bs) + low);
}

// For w at most 1.
QEL_FORCE_INLINE double exponent_within_one(double size, double w) {
    return -size * (w / (1.0 + std::sqrt(1.0 + w * w)));
}

// For w above 1 (and w^2 finite): -size times w / (1 + root), as -size plus
// size times one minus that ratio: the large term then carries only its own
// rounding, and the small one, about gamma, the rounding of the ratio.
QEL_FORCE_INLINE double exponent_beyond_one(double size, double w) {
    const double root = std::sqrt(1.0 + w * w);
    return -size + size * ((1.0 + 1.0 / (root + w)) / (1.0 + root));
}

// For w above exponent_is_linear_beyond, where the ratio's correction is
// below rounding.
constexpr double exponent_is_linear_beyond = 1e150;

template <class T>
QEL_FORCE_INLINE T exponent_linear(T size, T gamma) {
    return -size + gamma;
}

QEL_FORCE_INLINE double exponent_of(double a, double b, double gamma, double inv_gamma, Sum y, Sum s) {
    const double size = exponent_size(a, b, y, s);
    const double w = size * inv_gamma;
    if (w <= 1.0) {
        return exponent_within_one(size, w);
    }
    if (w > exponent_is_linear_beyond) {
        return exponent_linear(size, gamma);
    }
    return exponent_beyond_one(size, w);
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
template <class T>
QEL_FORCE_INLINE T prefactor_at(T inv_a, T inverse_s) {
    const ScaledK1Of<T> scaled = scaled_bessel_k1_at(inv_a * inverse_s);
    const T power = inverse_s * lane_sqrt(inverse_s);
    return (scaled.numerator * power) / scaled.denominator;
}

QEL_FORCE_INLINE double prefactor(const StandardShape& k, const Root& root) {
    return prefactor_at(k.inv_a, root.inverse);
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
