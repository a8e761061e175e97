#include "density.hpp"

#include <cfloat>
#include <cmath>

#include "bessel_k1.hpp"
#include "qel.hpp"

namespace qel {
namespace {

constexpr double pi = 3.141592653589793;

// Parameters for which the density is a proper, finite distribution; only
// for these is the tail recomputed below.
bool has_valid_parameters(const QEL& q) {
    return std::isfinite(q.a) && std::isfinite(q.b) && std::isfinite(q.loc) && std::isfinite(q.scale) &&
           q.a > 0 && std::fabs(q.b) < q.a && q.scale > 0;
}

// The density in log space, for the far tails and for large a, where the
// plain product loses K1 to underflow or turns into 0 * infinity.  The
// exponent a*s - b*y is rearranged as (a -+ b)|y| + a(s - |y|) so that it
// keeps its relative accuracy however large a*s and b*y are; a near b is
// exactly where both are large and nearly cancel.
double tail_density(const QEL& q, double y, double k1) {
    if (std::isinf(y)) {
        return 0.0;
    }
    const double abs_y = std::fabs(y);
    // Beyond 1e8, y*y + 1 rounds to y*y, and y*y may overflow.
    const double s = abs_y > 1e8 ? abs_y : std::sqrt(y * y + 1.0);
    const double z = q.a * s;
    if (std::isinf(z)) {
        return 0.0;
    }
    const double s_minus_abs_y = 1.0 / (s + abs_y);
    const double decay = (y >= 0 ? q.a - q.b : q.a + q.b) * abs_y + q.a * s_minus_abs_y;
    const double gamma = std::sqrt((q.a - q.b) * (q.a + q.b));
    const double log_density = std::log(q.a) + log_scaled_bessel_k1(z, k1) - std::log(s * pi) -
                               std::log(q.scale) + (gamma - decay);
    return std::exp(log_density);
}

}  // namespace

double pdf_at(const QEL& q, double x) {
    const double y = (x - q.loc) * q.inv_scale;
    const double s = std::sqrt(y * y + 1.0);
    const double e = std::exp(y * q.b);
    const double E = e * q.exp_gamma;
    const double z = q.a * s;
    const double K = bessel_k1(z);
    const double density = ((q.a * K) / (s * pi)) * E * q.inv_scale;

    if (K >= DBL_MIN && density >= DBL_MIN && density <= DBL_MAX) {
        return density;
    }
    if (std::isnan(y) || !has_valid_parameters(q)) {
        return density;
    }
    return tail_density(q, y, K);
}

}  // namespace qel
