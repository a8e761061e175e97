#pragma once
// Everything the tail methods of a valid parameter set need, built once:
// the grid and the median, at which the cumulative distribution switches
// from the lower tail to one minus the upper, so that the smaller of the
// two is always the one integrated.

#include "../tails/tail_grid.hpp"

namespace qel {

struct Tails {
    TailGrid grid;
    double median;  // standardised
};

Tails make_tails(const StandardShape& k);

}  // namespace qel
