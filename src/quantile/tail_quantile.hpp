#pragma once

#include "../tails/tail_grid.hpp"

namespace qel {

// The standardised y with P(Y <= y) = target (upper false) or P(Y > y) =
// target (upper true), for 0 < target <= 1/2, where that tail is the
// smaller one.  Inside the grid the knots' probabilities bracket the root
// between two knots; Newton steps on the log of the tail, which is nearly
// linear in an exponential tail, then settle it within that bracket to
// 1e-15 of the log of the target, or a step of 1e-14 of max(|y|, 1).
// Beyond the grid the same steps walk outward from its end, unbounded.
double standard_quantile(const TailGrid& t, double target, bool upper);

// The same for a target given by its log, log_target <= log(1/2), so that
// a tail below the doubles has its quantile too: the walk beyond the grid
// takes the log itself (for the normal limit, on the normal's log tails);
// within the grid, where the tail is a normal double, it is
// standard_quantile's of exp(log_target).  -inf gives the tail's own end
// (-inf below, +inf above), NaN gives NaN.
double standard_quantile_of_log(const TailGrid& t, double log_target, bool upper);

}  // namespace qel
