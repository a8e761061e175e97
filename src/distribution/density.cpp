#include "density.hpp"

#include <cfloat>
#include <cmath>

#include "bessel_k1.hpp"
#include "log_density.hpp"
#include "qel.hpp"

namespace qel {
namespace {

constexpr double pi = 3.141592653589793;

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
    // The far tails and large a, where the plain product loses K1 to
    // underflow or turns into 0 * infinity.
    if (std::isinf(y)) {
        return 0.0;
    }
    return std::exp(log_density_valid(q, x, K));
}

double standard_pdf_at(const QEL& q, double y) {
    const double s = std::sqrt(y * y + 1.0);
    const double E = std::exp(y * q.b) * q.exp_gamma;
    const double K = bessel_k1(q.a * s);
    const double density = ((q.a * K) / (s * pi)) * E;
    if (K >= DBL_MIN && density >= DBL_MIN && density <= DBL_MAX) {
        return density;
    }
    if (!std::isfinite(y)) {
        return std::isnan(y) ? y : 0.0;
    }
    return std::exp(log_standard_density(q, y, K));
}

}  // namespace qel
