#include "density.hpp"

#include <cmath>
#include <limits>

#include "../parameters/parameters.hpp"
#include "../parameters/standardised.hpp"
#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"
#include "standard_density.hpp"

namespace qel {
double placed_pdf(const StandardShape& k, double x, double loc, double scale, double inv_scale) {
    const double y = standardised(x, loc, inv_scale);
    const double y_error = standardised_error(x, y, loc, scale, inv_scale);
    const double standard = standard_density(k, y, y_error);
    if (standard < std::numeric_limits<double>::min() && inv_scale > 1.0) {
        // The standardised density may underflow (or be subnormal, with
        // digits lost) where its quotient by a small scale is a normal double.
        return std::exp(log_standard_density(k, y, y_error) - std::log(scale));
    }
    return standard * inv_scale;
}

double placed_logpdf(const StandardShape& k, double x, double loc, double scale, double inv_scale, double log_scale) {
    const double y = standardised(x, loc, inv_scale);
    return log_standard_density(k, y, standardised_error(x, y, loc, scale, inv_scale)) - log_scale;
}

double pdf_at(const Parameters& p, double x) {
    if (p.valid) {
        return placed_pdf(p.shape, x, p.loc, p.scale, p.inv_scale);
    }
    const double y = (x - p.loc) * p.inv_scale;
    const double s = std::sqrt(y * y + 1.0);
    const double e = std::exp(y * p.b);
    const double E = e * p.exp_gamma;
    const double z = p.a * s;
    const double K = bessel_k1(z);
    return ((p.a * K) / (s * pi)) * E * p.inv_scale;
}

double logpdf_at(const Parameters& p, double x) {
    if (!p.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return placed_logpdf(p.shape, x, p.loc, p.scale, p.inv_scale, p.log_scale);
}

}  // namespace qel
