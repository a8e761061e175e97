#pragma once

#include <cstdint>

#include "multivariate_nig.hpp"

namespace qel {

// n exact draws into out (row-major (n, d)): per row, W inverse Gaussian of
// mean sqrt(chi / psi) and shape chi (sqrt(chi / psi) times the unit-mean
// draw of shape sqrt(chi psi), inverse_gaussian.hpp, whose second
// normal is Z's first), then the other d - 1 standard normals of Z and X = mu + W gamma + sqrt(W) L Z.  Rows come in blocks of
// fixed size, each from its own stream keyed by (key0, key1) and the
// block's number (block_sums.hpp's blocks, counted from first_block): the
// same key gives the same rows whatever the thread count, and the rows from
// row first_block * multivariate_block_rows on of a longer draw where
// first_block is not 0; the loop stops between blocks on an interrupt.
void draw_multivariate_nig(const MultivariateNig& m, std::uint64_t key0, std::uint64_t key1, double* out,
                           std::int64_t n, std::int64_t first_block = 0);

}  // namespace qel
