#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel {

// The root of an increasing function g inside [lo, hi], where g(lo) <= 0 <=
// g(hi), from the start x.  `g_and_slope(x)` returns g(x) and g'(x).  Newton
// steps are kept inside a bracket that every evaluation narrows; a step that
// would leave it, or an unusable slope, is replaced by a bisection step.
// Either end may be infinite: until an evaluation has found that side, such
// a step moves `reach` from x towards it instead, doubling each time.
// A start on an end of the bracket is taken as it is (where the root lies
// within rounding of that end, as it does for a target at a knot's
// probability, the start computed for it rounds onto the end); one outside
// the bracket is replaced by its middle or, where an end is infinite,
// `reach` in from the finite end.
// Stops when |g| is within `value_tolerance` or a Newton step within
// tolerance(x) (with that step taken), when a bisection step or the
// bracket is within tolerance(x), or after 200 evaluations; NaN where g is
// NaN.
template <class GAndSlope, class Tolerance>
double increasing_root(GAndSlope&& g_and_slope, double lo, double hi, double x, Tolerance&& tolerance,
                       double value_tolerance = 0.0, double reach = 1.0) {
    if (!(x >= lo && x <= hi && std::isfinite(x))) {
        if (std::isinf(lo)) {
            x = std::isinf(hi) ? 0.0 : hi - reach;
        } else {
            x = std::isinf(hi) ? lo + reach : lo + 0.5 * (hi - lo);
        }
    }
    for (int evaluation = 0; evaluation < 200; ++evaluation) {
        const std::pair<double, double> g = g_and_slope(x);
        if (std::isnan(g.first)) {
            // No side to narrow: a bisection would not move.
            return g.first;
        }
        if (g.first < 0) {
            lo = x;
        } else if (g.first > 0) {
            hi = x;
        }
        double next = x - g.first / g.second;
        // Converged: the last Newton step is still taken (it costs no
        // evaluation), so that neighbouring targets that stop at the same x
        // get roots in their own order.  A step within tolerance has
        // converged also where it ends on or just past an end of the
        // bracket: the root then lies at that end, which a bisection would
        // only approach to within tolerance.
        if (std::fabs(g.first) <= value_tolerance || std::fabs(next - x) <= tolerance(next)) {
            return std::isnan(next) ? x : std::clamp(next, lo, hi);
        }
        if (!(next > lo && next < hi)) {
            if (std::isinf(hi)) {
                next = x + reach;
                reach *= 2.0;
            } else if (std::isinf(lo)) {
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
