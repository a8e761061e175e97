#include "log_density.hpp"

#include <cmath>
#include <limits>

#include "bessel_k1.hpp"
#include "qel.hpp"

namespace qel {
namespace {

constexpr double pi = 3.141592653589793;

// log_scale is subtracted in its place in the sum, so that the density of
// x rounds exactly as it always has; 0 for the standardised variable.
double log_density_of(const QEL& q, double y, double k1, double log_scale) {
    if (std::isnan(y)) {
        return y;
    }
    if (std::isinf(y)) {
        return -std::numeric_limits<double>::infinity();
    }
    const double abs_y = std::fabs(y);
    // Beyond 1e8, y*y + 1 rounds to y*y, and y*y may overflow.
    const double s = abs_y > 1e8 ? abs_y : std::sqrt(y * y + 1.0);
    const double z = q.a * s;
    if (std::isinf(z)) {
        return -std::numeric_limits<double>::infinity();
    }
    if (k1 < 0) {
        k1 = bessel_k1(z);
    }
    const double s_minus_abs_y = 1.0 / (s + abs_y);
    const double decay = (y >= 0 ? q.a - q.b : q.a + q.b) * abs_y + q.a * s_minus_abs_y;
    const double gamma = std::sqrt((q.a - q.b) * (q.a + q.b));
    return std::log(q.a) + log_scaled_bessel_k1(z, k1) - std::log(s * pi) - log_scale + (gamma - decay);
}

}  // namespace

bool has_valid_parameters(const QEL& q) {
    return std::isfinite(q.a) && std::isfinite(q.b) && std::isfinite(q.loc) && std::isfinite(q.scale) &&
           q.a > 0 && std::fabs(q.b) < q.a && q.scale > 0;
}

double log_density_valid(const QEL& q, double x, double k1) {
    return log_density_of(q, (x - q.loc) * q.inv_scale, k1, std::log(q.scale));
}

double log_standard_density(const QEL& q, double y, double k1) { return log_density_of(q, y, k1, 0.0); }

double logpdf_at(const QEL& q, double x) {
    if (!q.tails.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // log f = log(a/(pi scale)) + gamma - log s + log K1(a s) + b y, with
    // log K1(z) = log(K1(z) e^z sqrt(z)) - z - log(z)/2 for z > 1: one
    // logarithm, no exponential, and the exponent a s - b y rearranged as in
    // the tails.  Elsewhere (z <= 1, |y| beyond 1e100, NaN, infinities) the
    // general log-space evaluation.
    const double y = (x - q.loc) * q.inv_scale;
    const double abs_y = std::fabs(y);
    if (!(abs_y <= 1e100)) {
        return log_density_valid(q, x);
    }
    const double s = std::sqrt(y * y + 1.0);
    const double z = q.a * s;
    if (!(z > 1.0)) {
        return log_density_valid(q, x);
    }
    const double exponent = (y >= 0 ? q.a - q.b : q.a + q.b) * abs_y + q.a / (s + abs_y);
    const ScaledK1 k1 = scaled_bessel_k1_above_one(z);
    return q.tails.log_density_constant + std::log(k1.numerator / (k1.denominator * s * std::sqrt(s))) - exponent;
}

}  // namespace qel
