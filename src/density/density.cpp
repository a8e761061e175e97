#include "density.hpp"

#include <cmath>
#include <limits>

#include "../parameters/parameters.hpp"
#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"
#include "standard_density.hpp"

namespace qel {

double pdf_at(const Parameters& p, double x) {
    const double y = (x - p.loc) * p.inv_scale;
    if (p.valid) {
        return standard_density(p.shape, y) * p.inv_scale;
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
    return log_standard_density(p.shape, (x - p.loc) * p.inv_scale) - p.log_scale;
}

}  // namespace qel
