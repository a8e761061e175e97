#pragma once
// Tail probabilities of the standardised variable on a built grid, each
// integrated on its own side, so that it keeps its relative accuracy as it
// goes to 0.

#include <cstddef>

#include "tail_grid.hpp"

namespace qel {

// P(Y <= y) and P(Y > y): the probability at the nearest knot on the tail's
// side plus one 10-point integral from it, or the scaled tail integral
// beyond the grid.  0 at -inf (lower) and +inf (upper); NaN for NaN.
double lower_tail(const TailGrid& t, double y);
double upper_tail(const TailGrid& t, double y);

// The same for n points at once (upper false: lower_tail's, else
// upper_tail's), each the double of its own call: the nodes of the points'
// integrals inside the grid in one run of the density's lanes.
void tails_at(const TailGrid& t, const double* y, std::size_t n, bool upper, double* out);

// Their logs, finite for every finite y: beyond the grid from the scaled
// integral, without passing through a probability that may underflow.
double log_lower_tail(const TailGrid& t, double y);
double log_upper_tail(const TailGrid& t, double y);

}  // namespace qel
