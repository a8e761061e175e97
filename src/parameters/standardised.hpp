#pragma once

#include <cmath>

namespace qel {

// The standardised point y = (x - loc) / scale, the one way every method
// forms it.  A quotient, not a product with 1 / scale: that reciprocal
// overflows for a subnormal scale, where y itself is an ordinary number.
// x - loc alone overflows where x and loc lie on either side of 0 near the
// largest doubles, while y may be an ordinary number (a scale of 1e304):
// there it is formed from the halves, exactly.
inline double standardised(double x, double loc, double scale) {
    const double difference = x - loc;
    if (std::isinf(difference) && std::isfinite(x) && std::isfinite(loc)) {
        return (0.5 * x - 0.5 * loc) / scale * 2.0;
    }
    return difference / scale;
}

}  // namespace qel
