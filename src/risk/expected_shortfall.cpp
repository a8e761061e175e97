#include "expected_shortfall.hpp"

#include <cmath>
#include <limits>

#include "../distribution/qel.hpp"
#include "../parameters/moments.hpp"
#include "../quantile/tail_quantile.hpp"
#include "../tails/normal_limit.hpp"
#include "../tails/scaled_tail.hpp"
#include "../tails/tail_probability.hpp"

namespace qel {

ExpectedShortfall::ExpectedShortfall(const QEL& q) : q_(q), first_(PartialMoments::standardised(q, 1)) {}

double ExpectedShortfall::operator()(double p) const {
    if (!(p > 0.0 && p <= 1.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (scaled_tail::reach_cuts_tails(q_.params.shape)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (p == 1.0) {
        return moments_of(q_.params).mean;
    }
    // On the standardised variable, placed at loc only at the end: a mean
    // below the quantile that lies within a few units of loc's last place
    // stays below it.
    return q_.params.loc + q_.params.scale * standardised(p);
}

double ExpectedShortfall::standardised(double p) const {
    const TailGrid& g = q_.tails().grid;
    if (g.normal.applies) {
        // The normal's mean - deviation phi(z) / p at the score z of p
        // itself: y would resolve z only to the doubles near the mean.
        const NormalLimit& n = g.normal;
        return n.mean_hi + (n.mean_lo - n.deviation * standard_normal_density_over(normal_score_below(p), p));
    }
    // The quantile from the tail on p's side, and that tail at it.
    const bool upper = p > 0.5;
    const double y = upper ? standard_quantile(g, 1.0 - p, true) : standard_quantile(g, p, false);
    double below;  // E[Y | Y <= y]
    double relative_gap;  // (p - P(Y <= y)) / p
    if (y < g.knots.front()) {
        // The ratio of the tail's first moment to its probability, in which
        // f(y) cancels; the tail itself in logs, where it may underflow.
        const PowerTail first = power_tail_beyond(g.shape, y, false, y, 1.0, 1);
        const PowerTail mass = power_tail_beyond(g.shape, y, false, y, 1.0, 0);
        below = std::exp(first.log_size) * (first.integral.value / mass.integral.value);
        relative_gap = -std::expm1(log_lower_tail(g, y) - std::log(p));
    } else {
        const double tail = upper ? upper_tail(g, y) : lower_tail(g, y);
        below = first_.below_standardised(y) / (upper ? 1.0 - tail : tail);
        relative_gap = upper ? (tail - (1.0 - p)) / p : (p - tail) / p;
    }
    // y is the quantile rounded to a double, whose probability misses p by
    // the gap, a fraction of p of the order of y's last place times the
    // hazard.  The mean up to the exact quantile differs from the one up to
    // y by (y - below) times the relative gap to first order, which a heavy
    // tail's quantile, far beyond the mean below it, makes the larger part
    // of the error (1e-10 of the shortfall at 1 - 1e-6 for a - b = 1e-11).
    return below + (y - below) * relative_gap;
}

}  // namespace qel
