#pragma once

#include <cmath>

#include "../special/exact_sum.hpp"
#include "../special/force_inline.hpp"

namespace qel {

// v / scale, given inv_scale = 1 / scale: the product where that reciprocal
// is a double (a product costs a fraction of a quotient), the quotient
// itself where it overflows, as it does for a scale below the normal
// doubles, where v / scale is still an ordinary number.  Chosen once per
// element by by_quotient(inv_scale), so that a kernel's inner arithmetic has
// no branch on it.
QEL_FORCE_INLINE bool by_quotient(double inv_scale) { return std::isinf(inv_scale); }

template <bool quotient>
QEL_FORCE_INLINE double per_scale(double v, double scale, double inv_scale) {
    if constexpr (quotient) {
        return v / scale;
    } else {
        return v * inv_scale;
    }
}

// The standardised point y = (x - loc) / scale, the one way every method
// forms it.  x - loc alone overflows where x and loc lie on either side of
// 0 near the largest doubles, while y may be an ordinary number (a scale of
// 1e304): there it is formed from the halves, exactly.
template <bool quotient>
QEL_FORCE_INLINE double standardised_as(double x, double loc, double scale, double inv_scale) {
    const double difference = x - loc;
    if (std::isinf(difference) && std::isfinite(x) && std::isfinite(loc)) {
        return per_scale<quotient>(0.5 * x - 0.5 * loc, scale, inv_scale) * 2.0;
    }
    return per_scale<quotient>(difference, scale, inv_scale);
}

QEL_FORCE_INLINE double standardised(double x, double loc, double scale, double inv_scale) {
    return by_quotient(inv_scale) ? standardised_as<true>(x, loc, scale, inv_scale)
                                  : standardised_as<false>(x, loc, scale, inv_scale);
}

namespace detail {

template <bool quotient>
QEL_FORCE_INLINE double remainder_of_standardised(double x, double y, double loc, double scale, double inv_scale) {
    const Sum difference = exact_sum(x, -loc);
    const double remainder = std::fma(-y, scale, difference.hi);
    const double error = per_scale<quotient>(remainder + difference.lo, scale, inv_scale);
    return std::isfinite(error) ? error : 0.0;
}

}  // namespace detail

// The rounding error of y = standardised_as<quotient>(x, loc, scale,
// inv_scale) as computed, to first order: where a is large and b is not 0
// the density's exponent moves by about a times it, which for a = 1e10 is
// already 1e-6 of a unit in y's last place.  The subtraction's error
// exactly; the product's (or quotient's) from its remainder, which fma
// forms exactly.  0 where it is not finite, and at loc 0 and scale 1, where
// y is x itself (the density's loops skip the work).
template <bool quotient>
QEL_FORCE_INLINE double standardised_error_as(double x, double y, double loc, double scale, double inv_scale) {
    if (loc == 0.0 && scale == 1.0) {
        return 0.0;
    }
    if (std::isinf(x - loc) && std::isfinite(x) && std::isfinite(loc)) {
        // Formed from the halves (see standardised), and so is its error.
        return detail::remainder_of_standardised<quotient>(0.5 * x, y, 0.5 * loc, 0.5 * scale, 2.0 * inv_scale);
    }
    return detail::remainder_of_standardised<quotient>(x, y, loc, scale, inv_scale);
}

QEL_FORCE_INLINE double standardised_error(double x, double y, double loc, double scale, double inv_scale) {
    return by_quotient(inv_scale) ? standardised_error_as<true>(x, y, loc, scale, inv_scale)
                                  : standardised_error_as<false>(x, y, loc, scale, inv_scale);
}

}  // namespace qel
