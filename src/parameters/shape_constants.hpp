#pragma once
// The constants of a shape (a, b) that the density needs, written once for
// one shape (a record's StandardShape) and for lanes of shapes, one per lane
// (the drop-in's elements with parameters of their own): every operation is
// an IEEE operation on a double or lane by lane (lanes/lanes.hpp), in the
// same order, so that a lane holds the very doubles a record of its shape
// holds, and so gives the same densities.  Branches are selections, taken
// by each lane for itself.

#include <limits>

#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../special/constants.hpp"
#include "../special/exact_sum.hpp"
#include "../special/force_inline.hpp"

namespace qel {

template <class T>
struct ShapeConstantsOf {
    T a;
    T b;
    T gamma;      // sqrt(a^2 - b^2)
    // gamma's rounding: gamma + gamma_low is sqrt(a^2 - b^2) to about 2^-100
    // of gamma (0 where (a - b)(a + b) lies outside [2^-960, the largest
    // double]), for sums in which gamma cancels against much larger terms.
    T gamma_low;
    T inv_gamma;  // 1 / gamma, at most the largest double
    T inv_a;      // 1 / a
    T a_over_pi;
    T log_a_over_pi;
    T sqrt_a_over_pi;
    T half_log_a_minus_log_pi;  // log(sqrt(a) / pi)
};

// gamma = factor sqrt(a - b) sqrt(a + b), the roots of a / factor -+ b / factor.
template <class T>
struct GammaRootsOf {
    T minus;
    T plus;
    T factor;

    QEL_FORCE_INLINE T gamma() const { return minus * plus * factor; }
};

// sqrt(a^2 - b^2) as sqrt(a - b) sqrt(a + b): a - b is exact where b is
// near a, and neither factor overflows or underflows where a^2 would.  a + |b|
// overflows only within a factor of two of the largest double; halving both
// is exact there (and multiplying by 1 elsewhere changes nothing).
template <class T>
QEL_FORCE_INLINE GammaRootsOf<T> gamma_roots(T a, T b) {
    const auto huge = lane_greater(a, 0x1p1000);
    const T half = select(huge, broadcast<T>(0.5), broadcast<T>(1.0));
    return {lane_sqrt(half * a - half * b), lane_sqrt(half * a + half * b),
            select(huge, broadcast<T>(2.0), broadcast<T>(1.0))};
}

// (a - b)(a + b) exactly but for a part in 2^106, less gamma^2, over twice
// gamma: the first-order correction of the root.  0 where the square's
// rounding error would fall below the normal doubles (and lose its digits)
// or the square overflows: gamma's own rounding is then below 1e-290, or
// the sums that need gamma_low do not take such shapes.  Where it is not 0,
// gamma is at least 2^-480 and its reciprocal a double.
template <class T>
QEL_FORCE_INLINE T gamma_low_of(T a, T b, T gamma, T inv_gamma) {
    constexpr double largest = std::numeric_limits<double>::max();
    const SumOf<T> minus = exact_sum(a, -b);
    const SumOf<T> plus = exact_sum(a, b);
    const T square = minus.hi * plus.hi;
    const T square_low = lane_fma(minus.hi, plus.hi, -square) + (minus.hi * plus.lo + minus.lo * plus.hi);
    const T low = (lane_fma(-gamma, gamma, square) + square_low) * (0.5 * inv_gamma);
    const auto kept = lane_at_least(square, 0x1p-960) & lane_at_most(square, largest) & lane_at_most(lane_abs(low), largest);
    return select(kept, low, broadcast<T>(0.0));
}

// For a > 0 finite and |b| < a.
template <class T>
QEL_FORCE_INLINE ShapeConstantsOf<T> shape_constants(T a, T b) {
    constexpr double largest = std::numeric_limits<double>::max();
    const T gamma = gamma_roots(a, b).gamma();
    // 1 / gamma overflows where a is within a factor of about 40 of the
    // smallest normal double and b near +-a.
    const T reciprocal = 1.0 / gamma;
    const T inv_gamma = select(lane_greater(reciprocal, largest), broadcast<T>(largest), reciprocal);
    const T log_a = lane_log_positive(a);
    return {a,
            b,
            gamma,
            gamma_low_of(a, b, gamma, inv_gamma),
            inv_gamma,
            1.0 / a,
            a / pi,
            log_a - log_pi,
            lane_sqrt(a) / pi,
            0.5 * log_a - log_pi};
}

// log scale, the same doubles on lanes and for one scale: the log that
// every log density subtracts.  NaN for a scale outside (0, inf).
template <class T>
QEL_FORCE_INLINE T log_of_scale(T scale) {
    const auto positive = lane_greater(scale, 0.0) & lane_at_most(scale, std::numeric_limits<double>::max());
    return select(positive, lane_log_positive(select(positive, scale, broadcast<T>(1.0))),
                  broadcast<T>(std::numeric_limits<double>::quiet_NaN()));
}

}  // namespace qel
