#pragma once

namespace qel {

struct QEL;

// Builds the record's normal-score spline: the quantiles of Phi(z) at
// `spline_points` normal scores z evenly spaced on [-5, 5], computed in
// parallel, interpolated by a clamped cubic spline.  On success the spline
// is installed and `spline_ready` set; on failure the error of the smallest
// failing knot (or of the spline's construction) is thrown and the record is
// left as it was.  Runs on the calling thread, which must hold the GIL.
void build_normal_spline(QEL& q);

}  // namespace qel
