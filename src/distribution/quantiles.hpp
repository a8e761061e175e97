#pragma once

namespace qel {

struct QEL;

// The quantile of probability p.  For valid parameters, p in (0, 1) is
// found on the tail on its own side (1 - p, exact in double, above 1/2) to
// 1e-12 of max(|x - loc|, scale), however small the tail.  p outside [0, 1]
// and p of exactly 0 or 1 go through the outward bracket search from loc in
// steps of 100 scales (or a fiftieth of the distance to where less than
// 1e-23 lies beyond, where that is longer), at most 100 moves each way, on
// the distribution as ending there: p < 0 and p > 1 fail with its messages,
// and 0 and 1 give the first bracket end beyond.  NaN raises the
// quadrature's domain error.  For other parameters NaN, but for the same
// refusals of p outside [0, 1] and NaN and the errors of
// parameters/outside_family.hpp.
double ppf_at(const QEL& q, double p);

// The inverse survival function: the x with P(X > x) = p, for valid
// parameters and p in [0, 1] (+inf for 0, -inf for 1); NaN for invalid
// parameters, for p outside [0, 1] and for NaN p.
double isf_at(const QEL& q, double p);

// The x whose lower tail P(X <= x) (upper false) or upper tail P(X > x) is
// exp(log_tail), for log_tail <= log(1/2), where that tail is the smaller
// one: the tail given by its log, so that one below the doubles has its
// quantile (to the same 1e-12 of max(|x - loc|, scale) as ppf).  -inf gives
// the tail's own end, -inf or +inf; NaN for NaN and for invalid parameters.
// From the grid, whatever else the record has built, so that the value is
// a function of the arguments alone.
double quantile_of_log_tail(const QEL& q, double log_tail, bool upper);

// The median, ppf at 1/2; NaN for invalid parameters.
double median_of(const QEL& q);

}  // namespace qel
