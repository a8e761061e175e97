#include "density.hpp"

#include <cmath>
#include <limits>

#include "../parameters/parameters.hpp"
#include "../parameters/standardised.hpp"
#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"
#include "../special/exact_sum.hpp"
#include "standard_density.hpp"

namespace qel {
namespace {

// The rounding error of y = (x - loc) / scale as computed, to first order:
// where a is large and b is not 0 the density's exponent moves by about
// a times it, which for a = 1e10 is already 1e-6 of a unit in y's last
// place.  The subtraction's error exactly; the product's (or quotient's)
// from its remainder, which fma forms exactly.
template <bool quotient>
double standardised_error(double x, double y, double loc, double scale, double inv_scale) {
    if (std::isinf(x - loc) && std::isfinite(x) && std::isfinite(loc)) {
        // Formed from the halves (see standardised), and so is its error.
        return standardised_error<quotient>(0.5 * x, y, 0.5 * loc, 0.5 * scale, 2.0 * inv_scale);
    }
    const Sum difference = exact_sum(x, -loc);
    const double remainder = std::fma(-y, scale, difference.hi);
    const double error = per_scale<quotient>(remainder + difference.lo, scale, inv_scale);
    return std::isfinite(error) ? error : 0.0;
}

template <bool quotient>
double placed_pdf_as(const StandardShape& k, double x, double loc, double scale, double inv_scale) {
    const double y = standardised_as<quotient>(x, loc, scale, inv_scale);
    const double y_error = standardised_error<quotient>(x, y, loc, scale, inv_scale);
    const double standard = standard_density(k, y, y_error);
    if (standard < std::numeric_limits<double>::min() && inv_scale > 1.0) {
        // The standardised density may underflow (or be subnormal, with
        // digits lost) where its quotient by a small scale is a normal double.
        return std::exp(log_standard_density(k, y, y_error) - std::log(scale));
    }
    return per_scale<quotient>(standard, scale, inv_scale);
}

template <bool quotient>
double placed_logpdf_as(const StandardShape& k, double x, double loc, double scale, double inv_scale, double log_scale) {
    const double y = standardised_as<quotient>(x, loc, scale, inv_scale);
    return log_standard_density(k, y, standardised_error<quotient>(x, y, loc, scale, inv_scale)) - log_scale;
}

}  // namespace

double placed_pdf(const StandardShape& k, double x, double loc, double scale, double inv_scale) {
    return by_quotient(inv_scale) ? placed_pdf_as<true>(k, x, loc, scale, inv_scale)
                                  : placed_pdf_as<false>(k, x, loc, scale, inv_scale);
}

double placed_logpdf(const StandardShape& k, double x, double loc, double scale, double inv_scale, double log_scale) {
    return by_quotient(inv_scale) ? placed_logpdf_as<true>(k, x, loc, scale, inv_scale, log_scale)
                                  : placed_logpdf_as<false>(k, x, loc, scale, inv_scale, log_scale);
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
