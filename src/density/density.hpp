#pragma once
// The placed density and its log, inline: the element loops of pdf and
// logpdf run them without a call (special/force_inline.hpp).

#include <cmath>
#include <limits>

#include "../parameters/outside_family.hpp"
#include "../parameters/parameters.hpp"
#include "../parameters/standardised.hpp"
#include "../special/force_inline.hpp"
#include "standard_density.hpp"

namespace qel {

namespace density_kernel {

// The placed density where the standardised one is below the smallest
// normal double and the scale below 1, through its log.
double placed_pdf_from_log(const StandardShape& k, double y, double y_error, double scale);

template <bool quotient>
QEL_FORCE_INLINE double placed_pdf_as(const StandardShape& k, double x, double loc, double scale, double inv_scale) {
    const double y = standardised_as<quotient>(x, loc, scale, inv_scale);
    const double y_error = standardised_error_as<quotient>(x, y, loc, scale, inv_scale);
    const double standard = standard_density(k, y, y_error);
    if (standard < std::numeric_limits<double>::min() && inv_scale > 1.0) {
        // The standardised density may underflow (or be subnormal, with
        // digits lost) where its quotient by a small scale is a normal double.
        return placed_pdf_from_log(k, y, y_error, scale);
    }
    return per_scale<quotient>(standard, scale, inv_scale);
}

template <bool quotient>
QEL_FORCE_INLINE double placed_logpdf_as(const StandardShape& k, double x, double loc, double scale, double inv_scale,
                                         double log_scale) {
    const double y = standardised_as<quotient>(x, loc, scale, inv_scale);
    return log_standard_density(k, y, standardised_error_as<quotient>(x, y, loc, scale, inv_scale)) - log_scale;
}

// For a scale whose reciprocal overflows: out of the element loops, which
// only test for it.
double placed_pdf_by_quotient(const StandardShape& k, double x, double loc, double scale);
double placed_logpdf_by_quotient(const StandardShape& k, double x, double loc, double scale, double log_scale);

}  // namespace density_kernel

// The density of a valid shape, and its log, at x for the distribution
// placed at loc and scale (inv_scale = 1 / scale, log_scale = log scale):
// taken at the exact (x - loc) / scale, its rounding carried to first order.
QEL_FORCE_INLINE double placed_pdf(const StandardShape& k, double x, double loc, double scale, double inv_scale) {
    if (by_quotient(inv_scale)) [[unlikely]] {
        return density_kernel::placed_pdf_by_quotient(k, x, loc, scale);
    }
    return density_kernel::placed_pdf_as<false>(k, x, loc, scale, inv_scale);
}

QEL_FORCE_INLINE double placed_logpdf(const StandardShape& k, double x, double loc, double scale, double inv_scale,
                                      double log_scale) {
    if (by_quotient(inv_scale)) [[unlikely]] {
        return density_kernel::placed_logpdf_by_quotient(k, x, loc, scale, log_scale);
    }
    return density_kernel::placed_logpdf_as<false>(k, x, loc, scale, inv_scale, log_scale);
}

// The normal-inverse Gaussian density at x.  For valid parameters the
// standardised density divided by the scale, accurate wherever it is a
// normal double; otherwise NaN, or the Bessel function's domain error where
// a <= 0 (parameters/outside_family.hpp).  Safe to call from any number of
// threads at once.
QEL_FORCE_INLINE double pdf_at(const Parameters& p, double x) {
    if (p.valid) {
        return placed_pdf(p.shape, x, p.loc, p.scale, p.inv_scale);
    }
    return density_outside_family(p, x);
}

// log of the density for valid parameters, finite for every finite x; NaN
// for every x otherwise.
QEL_FORCE_INLINE double logpdf_at(const Parameters& p, double x) {
    if (!p.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return placed_logpdf(p.shape, x, p.loc, p.scale, p.inv_scale, p.log_scale);
}

}  // namespace qel
