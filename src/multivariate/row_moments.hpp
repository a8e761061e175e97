#pragma once
// The sample's own sums, for the fit's centre, its start and its final
// log-likelihood: in the fixed blocks of block_sums.hpp, so that every entry
// point that sums the same rows gets the same doubles.

#include <cstdint>
#include <vector>

namespace qel {

struct RowMoments {
    std::int64_t n = 0;
    std::vector<double> sum;      // d: sum of x_i - centre
    std::vector<double> scatter;  // d x d: sum of (x_i - centre)(x_i - centre)^T; empty without second moments
};

// Per block: count, sum of x_i - centre (d), the lower triangle of the
// scatter where second_moments.
std::int64_t row_moments_width(std::int64_t d, bool second_moments);

// out: multivariate_blocks(n) rows of row_moments_width doubles.
void row_moment_blocks(const double* x, std::int64_t n, std::int64_t d, const double* centre, bool second_moments,
                       double* out);

RowMoments row_moments(const double* x, std::int64_t n, std::int64_t d, const double* centre, bool second_moments);

// A row of row_moment_blocks, or a total of such rows, read back.
RowMoments row_moments_of_total(const double* total, std::int64_t d, bool second_moments);

}  // namespace qel
