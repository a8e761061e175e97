#pragma once

#include <cmath>
#include <utility>

namespace qel {

// The root of an increasing function g inside [lo, hi], where g(lo) <= 0 <=
// g(hi), from the start x.  `g_and_slope(x)` returns g(x) and g'(x).  Newton
// steps are kept inside a bracket that every evaluation narrows; a step that
// would leave it, or an unusable slope, is replaced by a bisection step.
// Either end may be infinite: until an evaluation has found that side, such
// a step moves `reach` from x towards it instead, doubling each time.
// Stops when |g| is within `value_tolerance`, when a step or the bracket is
// within tolerance(x), or after 200 evaluations.
template <class GAndSlope, class Tolerance>
double increasing_root(GAndSlope&& g_and_slope, double lo, double hi, double x, Tolerance&& tolerance,
                       double value_tolerance = 0.0, double reach = 1.0) {
    if (!(x > lo && x < hi)) {
        x = lo + 0.5 * (hi - lo);
    }
    for (int evaluation = 0; evaluation < 200; ++evaluation) {
        const std::pair<double, double> g = g_and_slope(x);
        if (std::fabs(g.first) <= value_tolerance) {
            return x;
        }
        if (g.first < 0) {
            lo = x;
        } else if (g.first > 0) {
            hi = x;
        }
        double next = x - g.first / g.second;
        if (!(next > lo && next < hi)) {
            if (std::isinf(hi) && g.first < 0) {
                next = x + reach;
                reach *= 2.0;
            } else if (std::isinf(lo) && g.first > 0) {
                next = x - reach;
                reach *= 2.0;
            } else {
                next = lo + 0.5 * (hi - lo);
            }
        }
        const double tol = tolerance(next);
        if (std::fabs(next - x) <= tol || hi - lo <= tol) {
            return next;
        }
        x = next;
    }
    return x;
}

}  // namespace qel
