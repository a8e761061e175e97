#include "density.hpp"

#include <cmath>

#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"

namespace qel {
namespace density_kernel {

double placed_pdf_from_log(const StandardShape& k, double y, double y_error, double scale) {
    return std::exp(log_standard_density(k, y, y_error) - std::log(scale));
}

double plain_pdf(const Parameters& p, double x) {
    const double y = (x - p.loc) * p.inv_scale;
    const double s = std::sqrt(y * y + 1.0);
    const double e = std::exp(y * p.b);
    const double E = e * p.exp_gamma;
    const double z = p.a * s;
    const double K = bessel_k1(z);
    return ((p.a * K) / (s * pi)) * E * p.inv_scale;
}

}  // namespace density_kernel
}  // namespace qel
