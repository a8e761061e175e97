#pragma once

#include "standard_shape.hpp"

namespace qel {

// log P(Y <= y) (upper false) or log P(Y > y) (upper true), unnormalised,
// for y in that tail beyond the bulk, as
//
//   log f(y) + log of the integral over v > 0 of f(y -+ v) / f(y).
//
// Both terms are ordinary numbers however deep y lies, so the tail keeps
// its relative accuracy where it underflows.  The ratio decays at least as
// fast as exp(-v / l), l the tail's decay length at y (the local one where
// the log-density still steepens outward, as in a Gaussian bulk, and
// 1 / (a -+ b) where it has reached its asymptotic rate); the integral runs
// over 48 decay lengths, split into pieces that grow with the distance from
// y and stay short against the distance to the density's singularities at
// y = +-i.  -inf where f(y) is 0 or y is infinite; NaN for NaN.
double log_tail_beyond(const StandardShape& k, double y, bool upper);

// log f(y) and the first moments of the same ratio, the integrals of
// v^j f(y -+ v) / f(y) over v > 0 for j = 0 .. order (order 0, 1 or 2; the
// others are 0): the partial moments beyond the grid, where the moments of
// Y follow from them without passing through a probability that may
// underflow.  Over 48 decay lengths the weight v^2 leaves out less than
// 1e-16 of the integral.  Moments 0 where f(y) is 0 or y is infinite.
struct ScaledTailMoments {
    double log_density;
    double moments[3];
};
ScaledTailMoments scaled_tail_moments(const StandardShape& k, double y, bool upper, int order);

}  // namespace qel
