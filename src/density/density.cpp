#include "density.hpp"

#include <cmath>
#include <limits>

#include "../parameters/parameters.hpp"
#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"
#include "standard_density.hpp"

namespace qel {
namespace {

// The rounding error of y = (x - loc) / scale as computed, to first order:
// where a is large and b is not 0 the density's exponent moves by about
// a times it, which for a = 1e10 is already 1e-6 of a unit in y's last
// place.  The subtraction's error exactly; the product's from its
// remainder, which fma forms exactly.
double standardised_error(const Parameters& p, double x, double y) {
    const double difference = x - p.loc;
    const double loc_part = difference - x;
    const double difference_error = (x - (difference - loc_part)) - (p.loc + loc_part);
    const double remainder = std::fma(-y, p.scale, difference);
    const double error = (remainder + difference_error) * p.inv_scale;
    return std::isfinite(error) ? error : 0.0;
}

}  // namespace

double pdf_at(const Parameters& p, double x) {
    const double y = (x - p.loc) * p.inv_scale;
    if (p.valid) {
        const double y_error = standardised_error(p, x, y);
        const double density = standard_density(p.shape, y, y_error) * p.inv_scale;
        if (density == 0.0 && p.inv_scale > 1.0) {
            // The standardised density may underflow where its quotient by
            // a small scale does not.
            return std::exp(log_standard_density(p.shape, y, y_error) - p.log_scale);
        }
        return density;
    }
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
    const double y = (x - p.loc) * p.inv_scale;
    return log_standard_density(p.shape, y, standardised_error(p, x, y)) - p.log_scale;
}

}  // namespace qel
