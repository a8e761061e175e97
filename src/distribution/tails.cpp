/*
 * Builds the tail grid first, because the median is solved on that grid.
 */
#include "tails.hpp"

#include "../quantile/tail_quantile.hpp"

namespace qel {

Tails make_tails(const StandardShape& k) {
    TailGrid grid = build_tail_grid(k);
    const double median = standard_quantile(grid, 0.5, false);
    return {std::move(grid), median};
}

}  // namespace qel
