/*
 * Draws rows of the law block by block in parallel, each block writing only its own rows of out.
 * Within a row the mixing variable W comes first, together with one normal, then the remaining d -
 * 1 normals, and the row is assembled from mu, gamma and the lower factor. That order of draws
 * from the stream is part of the result: changing it changes the rows a key gives.
 */
#include "multivariate_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "../parallel/capturing_parallel_for.hpp"
#include "../sampling/inverse_gaussian.hpp"
#include "../sampling/random_stream.hpp"
#include "block_sums.hpp"

namespace qel {

void draw_multivariate_nig(const MultivariateNig& m, std::uint64_t key0, std::uint64_t key1, double* out,
                           std::int64_t n, std::int64_t first_block) {
    const std::int64_t d = m.factor.d;
    // As products and quotients of roots: chi psi underflows and chi / psi
    // overflows for valid parameters (1e-200 and 1e-200, 1e200 and 1e-200).
    const double root_chi = std::sqrt(m.chi);
    const double root_psi = std::sqrt(m.psi);
    const double shape = root_chi * root_psi;
    const double root_shape = std::sqrt(shape);
    // For chi = 4 and psi = 1 both the shape and the mean are 2.
    const double mean = root_chi / root_psi;
    const double root_mean = std::sqrt(mean);
    const bool tiny = shape < root_draw_below_shape;
    const std::int64_t blocks = multivariate_blocks(n);
    capturing_parallel_for(blocks, [&m, key0, key1, out, n, d, shape, root_shape, mean, root_mean, tiny,
                                    first_block](std::int64_t b) {
        // Keyed by the absolute block number, so a chunk started at first_block repeats the rows
        // of the longer draw.
        RandomStream stream(key0, key1, static_cast<std::uint64_t>(first_block + b));
        std::vector<double> z(static_cast<std::size_t>(d));
        const double* L = m.factor.lower.data();
        const std::int64_t end = std::min(n, (b + 1) * multivariate_block_rows);
        for (std::int64_t r = b * multivariate_block_rows; r < end; ++r) {
            // Set by the inverse Gaussian draw in either branch, and used as z[0] below.
            double first_normal;
            double w;
            double root_w;
            if (tiny) [[unlikely]] {
                // W from its root: the unit-mean draw and its reciprocal
                // leave the doubles where W itself need not.
                root_w = root_mean * unit_mean_inverse_gaussian_root(stream, shape, root_shape, first_normal);
                w = root_w * root_w;
            } else {
                w = mean * unit_mean_inverse_gaussian(stream, shape, root_shape, first_normal);
                root_w = std::sqrt(w);
            }
            z[0] = first_normal;
            for (std::int64_t k = 1; k < d; ++k) {
                z[static_cast<std::size_t>(k)] = stream.normal();
            }
            double* row = out + r * d;
            for (std::int64_t i = 0; i < d; ++i) {
                double correlated = 0.0;
                // L is lower triangular, so row i needs only z[0] to z[i].
                for (std::int64_t k = 0; k <= i; ++k) {
                    correlated += L[i * d + k] * z[static_cast<std::size_t>(k)];
                }
                // With mu = 1, gamma = 0.5, w = 4 and correlated = -1.5 the entry is 1 + 2 - 3 =
                // 0.
                row[i] = m.mu[static_cast<std::size_t>(i)] + w * m.gamma[static_cast<std::size_t>(i)] +
                         root_w * correlated;
            }
        }
    });
}

}  // namespace qel
