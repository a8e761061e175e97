#pragma once
// Chebyshev series on [-1, 1]: interpolation at the first-kind points and
// evaluation by Clenshaw's recurrence.

#include <array>
#include <cmath>
#include <cstddef>

#include "../special/force_inline.hpp"

namespace qel {
namespace chebyshev {

// The degree of every series; 17 coefficients.
constexpr std::size_t degree = 16;
constexpr std::size_t terms = degree + 1;
using Coefficients = std::array<double, terms>;

// The k-th interpolation point, cos(pi (k + 1/2) / terms), k = 0 .. degree.
inline double node(std::size_t k) {
    return std::cos(M_PI * (static_cast<double>(k) + 0.5) / static_cast<double>(terms));
}

// The k-th point between them, cos(pi k / degree) for k = 1 .. degree - 1:
// where a series is checked, at no point it was fitted to.
inline double check_point(std::size_t k) {
    return std::cos(M_PI * static_cast<double>(k) / static_cast<double>(degree));
}

// The interpolating series through values[k] at node(k).
inline Coefficients interpolate(const std::array<double, terms>& values) {
    Coefficients c{};
    for (std::size_t j = 0; j < terms; ++j) {
        double sum = 0.0;
        for (std::size_t k = 0; k < terms; ++k) {
            sum += values[k] * std::cos(M_PI * static_cast<double>(j) * (static_cast<double>(k) + 0.5) /
                                        static_cast<double>(terms));
        }
        c[j] = (j == 0 ? 1.0 : 2.0) * sum / static_cast<double>(terms);
    }
    return c;
}

QEL_FORCE_INLINE double evaluate(const Coefficients& c, double t) {
    const double two_t = 2.0 * t;
    double b1 = 0.0;
    double b2 = 0.0;
    for (std::size_t j = degree; j >= 1; --j) {
        const double b0 = c[j] + two_t * b1 - b2;
        b2 = b1;
        b1 = b0;
    }
    return c[0] + t * b1 - b2;
}

}  // namespace chebyshev
}  // namespace qel
