#pragma once

#include <cstddef>

namespace qel {

struct QEL;

// Builds the record's normal-score spline: the quantiles of Phi(z) at
// `spline_points` normal scores z evenly spaced on [-5, 5], computed in
// parallel, interpolated by a clamped cubic spline.  On success the spline
// is installed; on failure the error of the smallest
// failing knot (or of the spline's construction) is thrown and the record is
// left as it was.  Fewer than 2 knots throw std::runtime_error ("At least
// two data points are required for spline interpolation") before any
// quantile search.  A set outside the family gets no spline: the build
// raises what ppf raises for a knot's probability (parameters.hpp), and
// otherwise returns with the record as it was.  Runs on the calling
// thread, which must hold the GIL.
void build_normal_spline(QEL& q);

// Knot i of `count` is at the score i * step + lowest, formed so: the x of
// the map's spline, which its blocks of lanes form again from i.
struct NormalKnots {
    double lowest;
    double step;
};
NormalKnots normal_knots(std::size_t count);

// Phi(z_i) for knot i of `count` (z_i = i * 10 / (count - 1) - 5): the
// probability whose quantile the build puts at that knot, bit for bit.
double normal_knot_probability(std::size_t i, std::size_t count);

}  // namespace qel

#include <vector>

namespace qel {

// Installs the normal-score spline through `quantiles`, the knot values of
// a spline built earlier for the same parameters (as a copy or an unpickled
// object carries them): the same construction as the build, without the
// quantile searches, so the result is the same spline bit for bit.  Throws
// std::length_error when their number is not `spline_points`.
void install_normal_spline(QEL& q, const std::vector<double>& quantiles);

}  // namespace qel
