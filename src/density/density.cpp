#include "density.hpp"

#include <cmath>
#include <limits>

#include "../parameters/shape_constants.hpp"
#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"

namespace qel {
namespace density_kernel {

double placed_pdf_from_log(const StandardShape& k, double y, double y_error, double scale) {
    return std::exp(log_standard_density(k, y, y_error) - log_of_scale(scale));
}

double placed_pdf_by_quotient(const StandardShape& k, double x, double loc, double scale) {
    return placed_pdf_as<true>(k, x, loc, scale, std::numeric_limits<double>::infinity());
}

double placed_logpdf_by_quotient(const StandardShape& k, double x, double loc, double scale, double log_scale) {
    return placed_logpdf_as<true>(k, x, loc, scale, std::numeric_limits<double>::infinity(), log_scale);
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
