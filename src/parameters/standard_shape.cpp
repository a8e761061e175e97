#include "standard_shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../special/constants.hpp"

namespace qel {

double gamma_of(double a, double b) {
    // a + |b| overflows only within a factor of two of the largest double;
    // halving both is exact there.
    if (a > 0x1p1000) {
        return std::sqrt(0.5 * a - 0.5 * b) * std::sqrt(0.5 * a + 0.5 * b) * 2.0;
    }
    return std::sqrt(a - b) * std::sqrt(a + b);
}

StandardShape make_standard_shape(double a, double b) {
    const double gamma = gamma_of(a, b);
    return {a,
            b,
            gamma,
            // Finite: 1 / gamma overflows where a is within a factor of
            // about 40 of the smallest normal double and b near +-a.
            std::min(1.0 / gamma, std::numeric_limits<double>::max()),
            1.0 / a,
            a / pi,
            std::log(a) - std::log(pi),
            std::sqrt(a) / pi,
            0.5 * std::log(a) - std::log(pi)};
}

}  // namespace qel
