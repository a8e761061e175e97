#pragma once

namespace qel {

struct QEL;

// The cumulative distribution at x by tanh-sinh quadrature of the density:
// exactly 0 below the lower cut-off and exactly 1 above the upper one (60
// scales from loc, or as far out as a heavy tail needs to leave less than
// 1e-23 beyond); below the switch point (loc, or the median where little
// or nearly all mass lies below loc) the lower tail itself, from it on one
// minus the upper tail.  Not clamped to [0, 1].  Throws the quadrature's
// domain error for NaN x and passes on every error of the density; safe to
// call from any number of threads at once.
double cdf_at(const QEL& q, double x);

}  // namespace qel
