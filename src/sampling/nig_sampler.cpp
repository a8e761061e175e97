#include "nig_sampler.hpp"

#include <algorithm>
#include <cmath>

#include "../parameters/parameters.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "random_stream.hpp"

namespace qel {
namespace {

constexpr std::int64_t block_size = 4096;

}  // namespace

void draw_nig(const Parameters& q, std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n) {
    // V = W / gamma with W inverse Gaussian of mean 1 and shape gamma: W
    // and the factors b / gamma and 1 / sqrt(gamma) are ordinary numbers for
    // any valid a, where V itself, its mean 1 / gamma and gamma V^2 are not
    // (a = 1e-200 or 1e155).
    const double gamma = q.shape.gamma;
    const double root_gamma = std::sqrt(gamma);
    const double mean_factor = q.b / gamma;
    const double spread_factor = 1.0 / root_gamma;
    const double loc = q.loc;
    const double scale = q.scale;
    const std::int64_t blocks = (n + block_size - 1) / block_size;

    capturing_parallel_for(blocks, [=](std::int64_t block) {
        RandomStream stream(key0, key1, static_cast<std::uint64_t>(block));
        const std::int64_t begin = block * block_size;
        const std::int64_t end = std::min(n, begin + block_size);
        for (std::int64_t i = begin; i < end; ++i) {
            const double n1 = stream.normal();
            const double n2 = stream.normal();
            // Inverse Gaussian by transformation with multiple roots
            // (Michael, Schucany and Haas): with y = n1^2 and
            // s = sqrt(y^2 + 4 gamma y), the smaller root
            // 1 + (y - s) / (2 gamma), written as (2 sqrt(gamma y) / (s + y))^2
            // without cancellation, or its reciprocal.
            const double y = n1 * n1;
            const double root_y = std::sqrt(y);
            const double s = 2.0 * root_gamma * root_y * std::sqrt(1.0 + y / (4.0 * gamma));
            const double ratio = 2.0 * root_gamma * root_y / (s + y);
            const double root = ratio * ratio;
            const double w = stream.uniform() * (1.0 + root) <= 1.0 ? root : 1.0 / root;
            out[i] = loc + scale * (mean_factor * w + spread_factor * std::sqrt(w) * n2);
        }
    });
}

}  // namespace qel
