#pragma once

#include <cmath>

#include "../special/exact_sum.hpp"
#include "../special/force_inline.hpp"

namespace qel {

// The standardised point y = (x - loc) * inv_scale, the one way every
// method forms it.  x - loc alone overflows where x and loc lie on either
// side of 0 near the largest doubles, while y may be an ordinary number
// (a scale of 1e304): there it is formed from the halves, exactly.
QEL_FORCE_INLINE double standardised(double x, double loc, double inv_scale) {
    const double difference = x - loc;
    if (std::isinf(difference) && std::isfinite(x) && std::isfinite(loc)) {
        return (0.5 * x - 0.5 * loc) * inv_scale * 2.0;
    }
    return difference * inv_scale;
}

namespace detail {

QEL_FORCE_INLINE double remainder_of_standardised(double x, double y, double loc, double scale, double inv_scale) {
    const Sum difference = exact_sum(x, -loc);
    const double remainder = std::fma(-y, scale, difference.hi);
    const double error = (remainder + difference.lo) * inv_scale;
    return std::isfinite(error) ? error : 0.0;
}

}  // namespace detail

// The rounding error of y = standardised(x, loc, inv_scale) as computed, to
// first order: where a is large and b is not 0 the density's exponent moves
// by about a times it, which for a = 1e10 is already 1e-6 of a unit in y's
// last place.  The subtraction's error exactly; the product's from its
// remainder, which fma forms exactly.  0 where it is not finite, and at
// loc 0 and scale 1, where y is x itself (the density's loops skip the work).
QEL_FORCE_INLINE double standardised_error(double x, double y, double loc, double scale, double inv_scale) {
    if (loc == 0.0 && scale == 1.0) {
        return 0.0;
    }
    if (std::isinf(x - loc) && std::isfinite(x) && std::isfinite(loc)) {
        // Formed from the halves (see standardised), and so is its error.
        return detail::remainder_of_standardised(0.5 * x, y, 0.5 * loc, 0.5 * scale, 2.0 * inv_scale);
    }
    return detail::remainder_of_standardised(x, y, loc, scale, inv_scale);
}

}  // namespace qel
