/*
 * Evaluates the density and its logarithm at x from the standardised y, then accounts for the
 * scale by a factor or a subtracted logarithm.
 */
#include "density.hpp"

#include <cmath>
#include <limits>

#include "bessel_k1.hpp"
#include "constants.hpp"
#include "qel.hpp"
#include "standard_density.hpp"

namespace qel {

double pdf_at(const QEL& q, double x) {
    const double y = (x - q.loc) * q.inv_scale;
    if (q.valid) {
        return standard_density(q.shape, y) * q.inv_scale;
    }
    // Invalid parameters get the plain product, whose factors may overflow or turn NaN.
    const double s = std::sqrt(y * y + 1.0);
    const double e = std::exp(y * q.b);
    const double E = e * q.exp_gamma;
    const double z = q.a * s;
    const double K = bessel_k1(z);
    return ((q.a * K) / (s * pi)) * E * q.inv_scale;
}

double logpdf_at(const QEL& q, double x) {
    if (!q.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return log_standard_density(q.shape, (x - q.loc) * q.inv_scale) - q.log_scale;
}

}  // namespace qel
