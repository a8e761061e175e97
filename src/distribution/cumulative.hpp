#pragma once

namespace qel {

struct QEL;

// The cumulative distribution at x: tanh-sinh quadrature of the density with
// the record's own engine, from the lower cut-off up to x when x lies below
// loc, otherwise one minus the integral from x up to the upper cut-off.  The
// cut-offs lie 60 scales either side of loc: below the lower one the result
// is exactly 0, above the upper one exactly 1.  Not clamped to [0, 1].
// Throws the quadrature's domain error for NaN x and passes on every error
// of the density; safe to call from any number of threads at once.
double cdf_at(const QEL& q, double x);

}  // namespace qel
