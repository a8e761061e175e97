#include "outside_family.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "../special/bessel_k1.hpp"
#include "../special/library_error.hpp"
#include "parameters.hpp"

namespace qel {
namespace {

// The cdf integrated the density from this many scales on either side of
// loc; beyond them it never evaluated it, and so never raised its error.
constexpr double cutoff_scales = 60.0;

double nan() { return std::numeric_limits<double>::quiet_NaN(); }

// The density's Bessel error at x where a <= 0: its argument a s, formed as
// the density as written forms it, is then at most 0 or NaN, and K1 raises
// for every number at most 0.
void raise_where_a_is_not_positive(const Parameters& p, double x) {
    if (!(p.a <= 0.0)) {
        return;
    }
    const double y = (x - p.loc) * p.inv_scale;
    const double z = p.a * std::sqrt(y * y + 1.0);
    if (!std::isnan(z)) {
        bessel_k1(z);
    }
}

}  // namespace

double density_outside_family(const Parameters& p, double x) {
    raise_where_a_is_not_positive(p, x);
    return nan();
}

double cdf_outside_family(const Parameters& p, double x) {
    if (std::isnan(x)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, x);
    }
    const double half_width = cutoff_scales * std::fabs(p.scale);
    if (p.loc - half_width < x && x < p.loc + half_width) {
        raise_where_a_is_not_positive(p, x);
    }
    return nan();
}

double quantile_outside_family(const Parameters& p, double probability) {
    if (std::isnan(probability)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, probability);
    }
    if (!std::isnan(p.loc)) {
        cdf_outside_family(p, p.loc);
    }
    return nan();
}

}  // namespace qel
