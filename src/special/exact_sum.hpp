#pragma once
// A number as the unevaluated sum hi + lo, to about twice the working
// precision, and the sum of two doubles in that form, exactly (Knuth's
// two-sum: no condition on the order of the magnitudes).  Written once for
// doubles and for the density's lanes (lanes/lanes.hpp), lane by lane.

#include "force_inline.hpp"

namespace qel {

template <class T>
struct SumOf {
    T hi;
    T lo;
};

using Sum = SumOf<double>;

template <class X, class Y>
QEL_FORCE_INLINE SumOf<decltype(X() + Y())> exact_sum(X x, Y y) {
    const auto hi = x + y;
    const auto y_part = hi - x;
    return {hi, (x - (hi - y_part)) + (y - y_part)};
}

}  // namespace qel
