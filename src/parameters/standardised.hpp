#pragma once

#include <cmath>

namespace qel {

// v / scale, given inv_scale = 1 / scale: the product where that reciprocal
// is a double (a product costs a fraction of a quotient), the quotient
// itself where it overflows, as it does for a scale below the normal
// doubles, where v / scale is still an ordinary number.  Chosen once per
// call (by_quotient(inv_scale)), so that a kernel's inner arithmetic has
// no branch on it.
inline bool by_quotient(double inv_scale) { return std::isinf(inv_scale); }

template <bool quotient>
double per_scale(double v, double scale, double inv_scale) {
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
double standardised_as(double x, double loc, double scale, double inv_scale) {
    const double difference = x - loc;
    if (std::isinf(difference) && std::isfinite(x) && std::isfinite(loc)) {
        return per_scale<quotient>(0.5 * x - 0.5 * loc, scale, inv_scale) * 2.0;
    }
    return per_scale<quotient>(difference, scale, inv_scale);
}

inline double standardised(double x, double loc, double scale, double inv_scale) {
    return by_quotient(inv_scale) ? standardised_as<true>(x, loc, scale, inv_scale)
                                  : standardised_as<false>(x, loc, scale, inv_scale);
}

}  // namespace qel
