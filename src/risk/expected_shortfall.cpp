#include "expected_shortfall.hpp"

#include <cmath>
#include <limits>

#include "../distribution/qel.hpp"
#include "../parameters/moments.hpp"
#include "../quantile/tail_quantile.hpp"
#include "../tails/scaled_tail.hpp"

namespace qel {

ExpectedShortfall::ExpectedShortfall(const QEL& q) : q_(q), probability_(q, 0), first_(q, 1) {}

double ExpectedShortfall::operator()(double p) const {
    if (!(p > 0.0 && p <= 1.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (p == 1.0) {
        return moments_of(q_.params).mean;
    }
    // The quantile on the standardised variable, from the tail on p's side,
    // without the round trip through x.
    const TailGrid& g = q_.tails().grid;
    const double y = p <= 0.5 ? standard_quantile(g, p, false) : standard_quantile(g, 1.0 - p, true);
    if (y < g.knots.front()) {
        const ScaledTailMoments m = scaled_tail_moments(g.shape, y, false, 1);
        return (q_.params.loc + q_.params.scale * y) - q_.params.scale * (m.moments[1] / m.moments[0]);
    }
    return first_.below_standardised(y) / probability_.below_standardised(y);
}

}  // namespace qel
