#pragma once
// Everything the tail methods of a valid parameter set need, a function of
// its shape alone: the grid, the median, at which the cumulative
// distribution switches from the lower tail to one minus the upper, so that
// the smaller of the two is always the one taken, and the tail table laid
// out over the grid (its pieces built as calls first need them).

#include <memory>

#include "../tail_table/tail_table.hpp"
#include "../tails/tail_grid.hpp"

namespace qel {

struct Tails {
    TailGrid grid;
    double median;  // standardised
    // Null for a shape that gets none: the grid method answers everywhere.
    std::unique_ptr<const TailTable> table;
};

// Made in place: the table refers to the grid beside it.
std::unique_ptr<const Tails> make_tails(const StandardShape& k);

}  // namespace qel
