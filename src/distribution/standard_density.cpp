#include "standard_density.hpp"

#include <cmath>
#include <limits>

#include "bessel_k1.hpp"

namespace qel {
namespace {

// sqrt(1 + y^2) as the unevaluated sum hi + lo, to about twice the working
// precision.
struct RootSum {
    double hi;
    double lo;
};

RootSum one_plus_square_root(double y) {
    const double abs_y = std::fabs(y);
    // Beyond 1e8 the correction 1/(2|y|) is below half a unit of |y|, and
    // y^2 could overflow.
    if (abs_y > 1e8) {
        return {abs_y, 0.5 / abs_y};
    }
    const double square = y * y;
    const double square_error = std::fma(y, y, -square);
    const double t = 1.0 + square;
    const double t_round = t - 1.0;
    const double t_error = ((1.0 - (t - t_round)) + (square - t_round)) + square_error;
    const double hi = std::sqrt(t);
    return {hi, (std::fma(-hi, hi, t) + t_error) / (2.0 * hi)};
}

// gamma + b y - a s, without cancellation (see the header).
double exponent(const StandardShape& k, double y, RootSum s) {
    const double ay = k.a * y;
    const double bs = k.b * s.hi;
    if (!std::isfinite(ay) || !std::isfinite(bs)) {
        // |y| so large that a y overflows: the decay (a -+ b)|y| alone
        // exceeds the range of any density, but the log stays finite where
        // it can.
        const double abs_y = std::fabs(y);
        const double decay = y >= 0 ? k.a - k.b : k.a + k.b;
        return k.gamma - decay * abs_y - k.a / (s.hi + abs_y);
    }
    // a y - b s: the two products and their rounding errors, exactly.
    const double difference = (ay - bs) + ((std::fma(k.a, y, -ay) - std::fma(k.b, s.hi, -bs)) - k.b * s.lo);
    const double size = std::fabs(difference);
    const double w = size * k.inv_gamma;
    const double root = std::sqrt(1.0 + w * w);
    if (w <= 1.0) {
        return -size * (w / (1.0 + root));
    }
    if (w > 1e150) {
        return -size + k.gamma;
    }
    // -size times w / (1 + root), as -size plus size times one minus that
    // ratio: the large term then carries only its own rounding, and the
    // small one, about gamma, the rounding of the ratio.
    return -size + size * ((1.0 + 1.0 / (root + w)) / (1.0 + root));
}

// K1(z) e^z sqrt(z) for z > 1, as one number.
double scaled_k1(double z) {
    const ScaledK1 r = scaled_bessel_k1_above_one(z);
    return r.numerator / r.denominator;
}

}  // namespace

double standard_density(const StandardShape& k, double y) {
    if (std::isnan(y)) {
        return y;
    }
    const RootSum s = one_plus_square_root(y);
    const double z = k.a * s.hi;
    if (!(z > 1.0)) {
        // Here a <= 1 and |b y| < 1: the plain product loses nothing.
        return k.a_over_pi * bessel_k1(z) / s.hi * std::exp(k.gamma + k.b * y);
    }
    const ScaledK1 scaled = scaled_bessel_k1_above_one(z);
    if (s.hi > 1e100) {
        return std::exp(log_standard_density(k, y));
    }
    return k.sqrt_a_over_pi * (scaled.numerator / (scaled.denominator * s.hi * std::sqrt(s.hi))) *
           std::exp(exponent(k, y, s));
}

double log_standard_density(const StandardShape& k, double y) {
    if (std::isnan(y)) {
        return y;
    }
    if (std::isinf(y)) {
        return -std::numeric_limits<double>::infinity();
    }
    const RootSum s = one_plus_square_root(y);
    const double z = k.a * s.hi;
    if (!(z > 1.0)) {
        return k.log_a_over_pi + std::log(bessel_k1(z) / s.hi) + (k.gamma + k.b * y);
    }
    const ScaledK1 scaled = scaled_bessel_k1_above_one(z);
    const double log_prefactor =
        s.hi > 1e100 ? std::log(scaled.numerator / scaled.denominator) - 1.5 * std::log(s.hi)
                     : std::log(scaled.numerator / (scaled.denominator * s.hi * std::sqrt(s.hi)));
    return k.half_log_a_minus_log_pi + log_prefactor + exponent(k, y, s);
}

double log_density_ratio(const StandardShape& k, double y, double to) {
    const double s = std::fabs(y) > 1e8 ? std::fabs(y) : std::sqrt(1.0 + y * y);
    const double s_to = std::fabs(to) > 1e8 ? std::fabs(to) : std::sqrt(1.0 + to * to);
    if (!(k.a * s > 1.0 && k.a * s_to > 1.0) || !(s_to < 1e150)) {
        return log_standard_density(k, to) - log_standard_density(k, y);
    }
    // E(to) - E(y) = (to - y) (b - a (to + y) / (s_to + s)), since
    // s_to - s = (to^2 - y^2) / (s_to + s).
    const double exponent_change = (to - y) * (k.b - k.a * ((to + y) / (s_to + s)));
    return std::log(scaled_k1(k.a * s_to) / scaled_k1(k.a * s)) - 1.5 * std::log(s_to / s) + exponent_change;
}

double log_density_slope(const StandardShape& k, double y) {
    const double s = std::fabs(y) > 1e8 ? std::fabs(y) : std::sqrt(1.0 + y * y);
    const double z = k.a * s;
    // K1'(z)/K1(z) is about -1 - 1/(2z) for large z and -1/z for small z.
    const double bessel_ratio = z > 1.0 ? -(1.0 + 0.5 / z) : -1.0 / z;
    return k.b + bessel_ratio * k.a * (y / s) - y / (s * s);
}

}  // namespace qel
