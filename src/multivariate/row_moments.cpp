/*
 * Sums rows less a given centre, and on request their outer products, in fixed blocks. Each block
 * fills one flat row of doubles: the count, d sums, then the lower triangle packed row by row. The
 * width function, the block loop and the reader of totals share this layout and must change
 * together.
 */
#include "row_moments.hpp"

#include <algorithm>

#include "block_sums.hpp"

namespace qel {
namespace {

QEL_FORCE_INLINE void block_moments(const double* x, std::int64_t n, std::int64_t d, const double* centre,
                                    bool second_moments, std::int64_t b, double* s, double* centred) {
    // Everything below adds onto s, so it must arrive zeroed.
    double* sum = s + 1;
    double* lower = sum + d;
    const std::int64_t end = std::min(n, (b + 1) * multivariate_block_rows);
    for (std::int64_t r = b * multivariate_block_rows; r < end; ++r) {
        const double* row = x + r * d;
        s[0] += 1.0;
        for (std::int64_t i = 0; i < d; ++i) {
            // Centred before the products are taken, so the scatter is about centre, whether or
            // not that is the rows' mean.
            centred[i] = row[i] - centre[i];
            sum[i] += centred[i];
        }
        if (second_moments) {
            double* t = lower;
            for (std::int64_t i = 0; i < d; ++i) {
                for (std::int64_t k = 0; k <= i; ++k) {
                    t[k] += centred[i] * centred[k];
                }
                // Row i of the packed triangle holds i + 1 entries: for d = 3 the rows start at
                // offsets 0, 1 and 3.
                t += i + 1;
            }
        }
    }
}

}  // namespace

std::int64_t row_moments_width(std::int64_t d, bool second_moments) {
    // For d = 3 this is 1 + 3 + 6 = 10 with second moments and 4 without.
    return 1 + d + (second_moments ? d * (d + 1) / 2 : 0);
}

void row_moment_blocks(const double* x, std::int64_t n, std::int64_t d, const double* centre, bool second_moments,
                       double* out) {
    blocked_partials(multivariate_blocks(n), row_moments_width(d, second_moments), out,
                     [x, n, d, centre, second_moments](std::int64_t b, double* s) QEL_INLINE_BODY {
                         // One buffer per block, so blocks share no working state.
                         std::vector<double> centred(static_cast<std::size_t>(d));
                         block_moments(x, n, d, centre, second_moments, b, s, centred.data());
                     });
}

RowMoments row_moments(const double* x, std::int64_t n, std::int64_t d, const double* centre, bool second_moments) {
    const std::vector<double> total =
        blocked_total(multivariate_blocks(n), row_moments_width(d, second_moments),
                      [x, n, d, centre, second_moments](std::int64_t b, double* s) QEL_INLINE_BODY {
                          std::vector<double> centred(static_cast<std::size_t>(d));
                          block_moments(x, n, d, centre, second_moments, b, s, centred.data());
                      });
    return row_moments_of_total(total.data(), d, second_moments);
}

RowMoments row_moments_of_total(const double* total, std::int64_t d, bool second_moments) {
    RowMoments out;
    out.n = static_cast<std::int64_t>(total[0]);
    out.sum.assign(total + 1, total + 1 + d);
    // The flag must match the one the total was made with, as the triangle is present only then;
    // without it scatter stays empty.
    if (second_moments) {
        out.scatter.assign(static_cast<std::size_t>(d * d), 0.0);
        symmetric_from_lower(total + 1 + d, d, out.scatter.data());
    }
    return out;
}

}  // namespace qel
