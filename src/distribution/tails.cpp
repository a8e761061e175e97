/*
 * Builds one shape's tail data, each step reading what the previous ones stored.
 */
#include "tails.hpp"

#include "../quantile/tail_quantile.hpp"

namespace qel {

std::unique_ptr<const Tails> make_tails(const StandardShape& k) {
    auto tails = std::make_unique<Tails>();
    tails->grid = build_tail_grid(k);
    tails->median = standard_quantile(tails->grid, 0.5, false);
    tails->table = TailTable::lay_out(tails->grid, tails->median);
    // Only the pointer moves, so the grid's address stays good for the table.
    return tails;
}

}  // namespace qel
