#pragma once
// The expected shortfall E[X | X <= ppf(p)]: a value of X, the mean of the
// lower tail of probability p, with no change of sign.

#include "partial_moments.hpp"

namespace qel {

struct QEL;

// Worked out once per call, for a valid record that outlives it.
class ExpectedShortfall {
public:
    explicit ExpectedShortfall(const QEL& q);

    // For p in (0, 1): the first partial moment at the quantile of p over
    // its probability, both from the tails' own integrals; beyond the
    // grid, where both underflow together, loc + scale times the ratio of
    // the scaled tail's first moment of y to its probability.  The mean for p = 1
    // (the whole distribution), NaN for p = 0, outside [0, 1] and NaN, as
    // SciPy's conditional expectation up to its ppf gives.
    double operator()(double p) const;

private:
    // E[Y | Y <= its quantile of p], Y = (X - loc) / scale.
    double standardised(double p) const;

    const QEL& q_;
    PartialMoments first_;
};

}  // namespace qel
