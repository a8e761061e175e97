#pragma once

#include "../parameters/standard_shape.hpp"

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

}  // namespace qel
