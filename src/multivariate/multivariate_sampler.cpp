#include "multivariate_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "../parallel/capturing_parallel_for.hpp"
#include "../sampling/inverse_gaussian.hpp"
#include "../sampling/random_stream.hpp"

namespace qel {
namespace {

constexpr std::int64_t rows_per_stream = 256;

}  // namespace

void draw_multivariate_nig(const MultivariateNig& m, std::uint64_t key0, std::uint64_t key1, double* out,
                           std::int64_t n) {
    const std::int64_t d = m.factor.d;
    const double shape = std::sqrt(m.chi * m.psi);
    const double root_shape = std::sqrt(shape);
    const double mean = std::sqrt(m.chi / m.psi);
    const std::int64_t blocks = (n + rows_per_stream - 1) / rows_per_stream;
    capturing_parallel_for(blocks, [&m, key0, key1, out, n, d, shape, root_shape, mean](std::int64_t b) {
        RandomStream stream(key0, key1, static_cast<std::uint64_t>(b));
        std::vector<double> z(static_cast<std::size_t>(d));
        const double* L = m.factor.lower.data();
        const std::int64_t end = std::min(n, (b + 1) * rows_per_stream);
        for (std::int64_t r = b * rows_per_stream; r < end; ++r) {
            double first_normal;
            const double w = mean * unit_mean_inverse_gaussian(stream, shape, root_shape, first_normal);
            const double root_w = std::sqrt(w);
            z[0] = first_normal;
            for (std::int64_t k = 1; k < d; ++k) {
                z[static_cast<std::size_t>(k)] = stream.normal();
            }
            double* row = out + r * d;
            for (std::int64_t i = 0; i < d; ++i) {
                double correlated = 0.0;
                for (std::int64_t k = 0; k <= i; ++k) {
                    correlated += L[i * d + k] * z[static_cast<std::size_t>(k)];
                }
                row[i] = m.mu[static_cast<std::size_t>(i)] + w * m.gamma[static_cast<std::size_t>(i)] +
                         root_w * correlated;
            }
        }
    });
}

}  // namespace qel
