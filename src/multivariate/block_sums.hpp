#pragma once
// Sums over rows taken in fixed blocks of multivariate_block_rows from the
// first row, each block's sum in row order from zero, the blocks then added
// in block order from zero: a total that depends on the rows alone, so that
// the blocks of several chunks (each starting on a block boundary) add up to
// the very doubles of the whole array.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "../parallel/capturing_parallel_for.hpp"
#include "../special/force_inline.hpp"

namespace qel {

constexpr std::int64_t multivariate_block_rows = 256;

inline std::int64_t multivariate_blocks(std::int64_t n) {
    return (n + multivariate_block_rows - 1) / multivariate_block_rows;
}

// total[k] += partials[j * width + k] for j = 0, 1, ..., blocks - 1 in turn.
inline void add_blocks(const double* partials, std::int64_t blocks, std::int64_t width, double* total) {
    for (std::int64_t j = 0; j < blocks; ++j) {
        const double* s = partials + j * width;
        for (std::int64_t k = 0; k < width; ++k) {
            total[k] += s[k];
        }
    }
}

// The lower triangle t (row by row) of a symmetric d x d matrix, written
// whole into out (row-major).
inline void symmetric_from_lower(const double* t, std::int64_t d, double* out) {
    for (std::int64_t i = 0; i < d; ++i) {
        for (std::int64_t k = 0; k <= i; ++k) {
            out[i * d + k] = t[k];
            out[k * d + i] = t[k];
        }
        t += i + 1;
    }
}

// The total of width doubles over blocks, fill(b, s) writing block b's sum
// into s (zeroed); blocks are worked out in groups holding at most this many
// doubles at a time, the groups in turn.
constexpr std::int64_t most_partial_doubles = std::int64_t{1} << 22;

template <class Fill>
std::vector<double> blocked_total(std::int64_t blocks, std::int64_t width, Fill&& fill) {
    const std::int64_t group = std::max<std::int64_t>(1, most_partial_doubles / width);
    std::vector<double> total(static_cast<std::size_t>(width), 0.0);
    std::vector<double> partial;
    for (std::int64_t group_begin = 0; group_begin < blocks; group_begin += group) {
        const std::int64_t group_blocks = std::min(group, blocks - group_begin);
        partial.assign(static_cast<std::size_t>(group_blocks * width), 0.0);
        double* sums = partial.data();
        capturing_parallel_for(group_blocks, [&fill, sums, width, group_begin](std::int64_t j, auto) QEL_INLINE_BODY {
            fill(group_begin + j, sums + j * width);
        });
        add_blocks(sums, group_blocks, width, total.data());
    }
    return total;
}

// Every block's sum, (blocks, width) row-major, for a caller that adds them
// to other chunks' blocks.
template <class Fill>
void blocked_partials(std::int64_t blocks, std::int64_t width, double* out, Fill&& fill) {
    std::fill(out, out + blocks * width, 0.0);
    capturing_parallel_for(blocks, [&fill, out, width](std::int64_t j, auto) QEL_INLINE_BODY { fill(j, out + j * width); });
}

}  // namespace qel
