#pragma once

namespace qel {

struct QEL;

// The quantile of probability p for valid parameters whose cut-offs or
// switch point have moved (see TailLayout): the cumulative distribution as
// cdf_at defines it (0 below the lower cut-off, 1 above the upper one) is
// inverted from its lower tail for p <= 1/2 and from its upper tail, with
// 1 - p as the target, above, so that probabilities near 1 keep the
// resolution of their complement.  The bracket grows outward from the
// median in steps of 100 scales, or a fiftieth of a cut-off distance where
// that is longer, at most 100 moves each way, and fails with the usual
// messages (always for p < 0 or p > 1); p = 0 and p = 1 give the first
// bracket end beyond the cut-off.  Newton steps on the log of the tail,
// safeguarded by the bracket, settle the root to 1e-12 of its distance
// from loc (or of the scale, whichever is larger).
double moved_ppf(const QEL& q, double p);

}  // namespace qel

namespace qel {

// The inverse survival function: the x with P(X > x) = p, for valid
// parameters and p in [0, 1] (+inf for 0, -inf for 1), from the upper tail
// itself for p <= 1/2 and the lower tail at 1 - p above, in log space, so
// that it reaches p down to the smallest normal double.  NaN for invalid
// parameters, for p outside [0, 1] and for NaN p.
double isf_at(const QEL& q, double p);

}  // namespace qel
