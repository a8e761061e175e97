#include "expected_shortfall.hpp"

#include <cmath>
#include <limits>

#include "../distribution/qel.hpp"
#include "../parameters/moments.hpp"
#include "../quantile/tail_quantile.hpp"
#include "../tails/normal_limit.hpp"
#include "../tails/scaled_tail.hpp"

namespace qel {

ExpectedShortfall::ExpectedShortfall(const QEL& q)
    : q_(q), probability_(PartialMoments::standardised(q, 0)), first_(PartialMoments::standardised(q, 1)) {}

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
    // The quantile from the tail on p's side.
    const double y = p <= 0.5 ? standard_quantile(g, p, false) : standard_quantile(g, 1.0 - p, true);
    if (y < g.knots.front()) {
        const ScaledTailMoments m = scaled_tail_moments(g.shape, y, false, 1);
        return y - m.unit * (m.moments[1] / m.moments[0]);
    }
    return first_.below_standardised(y) / probability_.below_standardised(y);
}

}  // namespace qel
