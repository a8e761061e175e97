#include "standard_shape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "../special/constants.hpp"
#include "../special/exact_sum.hpp"

namespace qel {

GammaRoots gamma_roots(double a, double b) {
    // a + |b| overflows only within a factor of two of the largest double;
    // halving both is exact there.
    if (a > 0x1p1000) {
        return {std::sqrt(0.5 * a - 0.5 * b), std::sqrt(0.5 * a + 0.5 * b), 2.0};
    }
    return {std::sqrt(a - b), std::sqrt(a + b), 1.0};
}

namespace {

// (a - b)(a + b) exactly but for a part in 2^106, less gamma^2, over twice
// gamma: the first-order correction of the root.  0 where the square's
// rounding error would fall below the normal doubles (and lose its digits)
// or the square overflows: gamma's own rounding is then below 1e-290, or
// the sums that need gamma_low do not take such shapes.
double gamma_low_of(double a, double b, double gamma) {
    const Sum minus = exact_sum(a, -b);
    const Sum plus = exact_sum(a, b);
    const double square = minus.hi * plus.hi;
    if (!(square >= 0x1p-960 && square <= std::numeric_limits<double>::max())) {
        return 0.0;
    }
    const double square_low = std::fma(minus.hi, plus.hi, -square) + (minus.hi * plus.lo + minus.lo * plus.hi);
    const double low = (std::fma(-gamma, gamma, square) + square_low) / (2.0 * gamma);
    return std::isfinite(low) ? low : 0.0;
}

}  // namespace

double gamma_of(double a, double b) { return gamma_roots(a, b).gamma(); }

StandardShape make_standard_shape(double a, double b) {
    const GammaRoots r = gamma_roots(a, b);
    const double gamma = r.gamma();
    // Divided by one root at a time: each quotient is a normal double for
    // every valid shape.
    const double a_over_gamma = a / r.plus / r.minus / r.factor;
    return {a,
            b,
            gamma,
            gamma_low_of(a, b, gamma),
            // Finite: 1 / gamma overflows where a is within a factor of
            // about 40 of the smallest normal double and b near +-a.
            std::min(1.0 / gamma, std::numeric_limits<double>::max()),
            b / r.plus / r.minus / r.factor,
            a_over_gamma / std::sqrt(r.minus) / std::sqrt(r.plus) / std::sqrt(r.factor),
            1.0 / a,
            a / pi,
            std::log(a) - std::log(pi),
            std::sqrt(a) / pi,
            0.5 * std::log(a) - std::log(pi)};
}

}  // namespace qel
