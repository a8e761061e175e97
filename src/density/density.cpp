#include "density.hpp"

#include <cmath>
#include <limits>


namespace qel {
namespace density_kernel {

double placed_pdf_from_log(const StandardShape& k, double y, double y_error, double scale) {
    return std::exp(log_standard_density(k, y, y_error) - std::log(scale));
}

double placed_pdf_by_quotient(const StandardShape& k, double x, double loc, double scale) {
    return placed_pdf_as<true>(k, x, loc, scale, std::numeric_limits<double>::infinity());
}

double placed_logpdf_by_quotient(const StandardShape& k, double x, double loc, double scale, double log_scale) {
    return placed_logpdf_as<true>(k, x, loc, scale, std::numeric_limits<double>::infinity(), log_scale);
}

}  // namespace density_kernel
}  // namespace qel
