#pragma once

namespace qel {

struct QEL;

// The quantile of probability p: an outward bracket search around loc in
// steps of 100 scales, Newton steps from the bracket's midpoint with the
// density as derivative, and a bisection of the bracket when Newton does not
// settle.  Throws std::runtime_error when no bracket is found within 100
// moves of either end (always for p < 0 or p > 1), and passes on every error
// of the cumulative distribution and the density.
double ppf_at(const QEL& q, double p);

}  // namespace qel
