#pragma once
// The knots on which every tail probability of a valid parameter set is
// built, worked out once per set: a grid over the standardised variable on
// whose intervals the 10-point Gauss rule integrates the density to the
// rounding of a double, with the probability below and above each knot.
// A tail probability is then one knot's value plus one 10-point integral
// from that knot; beyond the grid's ends, where less than about 1e-9 of
// the mass lies, it is the scaled tail integral of log_tail_beyond.

#include <vector>

#include "node_densities.hpp"
#include "normal_limit.hpp"
#include "../parameters/standard_shape.hpp"

namespace qel {

struct TailGrid {
    StandardShape shape;
    std::vector<double> knots;  // increasing, standardised
    std::vector<double> probability_below;  // P(Y <= knot)
    std::vector<double> probability_above;  // P(Y > knot)
    // The integrals of the density add up to 1 only to within their
    // rounding; dividing by their sum makes the two tails at any knot add
    // up to 1 to within that of one addition.
    double inv_total;
    double log_inv_total;
    // Where it applies, the tails are the normal's and the grid is two
    // knots 40 standard deviations either side of the mean.
    NormalLimit normal;
    // The density at an integration rule's nodes, in lanes.
    NodeDensities density;
};

TailGrid build_tail_grid(const StandardShape& k);

}  // namespace qel
