#include "nig_sampler.hpp"

#include <algorithm>
#include <cmath>

#include "../parallel/capturing_parallel_for.hpp"
#include "../parameters/parameters.hpp"
#include "../parameters/shape_constants.hpp"
#include "inverse_gaussian.hpp"
#include "random_stream.hpp"

namespace qel {
namespace {

constexpr std::int64_t block_size = 4096;

// The mixture of one parameter set, with V = W / gamma and W inverse
// Gaussian of mean 1 and shape gamma: W and the factors b / gamma and
// 1 / sqrt(gamma) are ordinary numbers for any valid a, where V itself,
// its mean 1 / gamma and gamma V^2 are not (a = 1e-200 or 1e155).  Where
// gamma is below tiny_gamma, y / (4 gamma) overflows for ordinary y and W
// itself is subnormal (a = 1e-305 and b near a): the draw is then formed
// from the root of W, and sqrt(gamma), b / gamma and 1 / sqrt(gamma) from
// the roots of a -+ b, which stay normal doubles where gamma is not.
struct Mixture {
    double gamma;
    double root_gamma;
    double mean_factor;    // b / gamma
    double spread_factor;  // 1 / sqrt(gamma)
    double loc;
    double scale;
    bool tiny;  // gamma below tiny_gamma
};

// Far above where y / (4 gamma) overflows for any normal variate's square
// (at most about 200) and where W's smaller root leaves the normal doubles.
constexpr double tiny_gamma = root_draw_below_shape;

Mixture mixture_of(double a, double b, double loc, double scale) {
    const double gamma = gamma_of(a, b);
    if (gamma < tiny_gamma) {
        const GammaRootsOf<double> r = gamma_roots(a, b);
        const double root_gamma = std::sqrt(r.minus) * std::sqrt(r.plus) * std::sqrt(r.factor);
        return {gamma, root_gamma, b / r.plus / r.minus / r.factor, 1.0 / root_gamma, loc, scale, true};
    }
    const double root_gamma = std::sqrt(gamma);
    return {gamma, root_gamma, b / gamma, 1.0 / root_gamma, loc, scale, false};
}

// Draws in blocks of fixed size, each from its own stream keyed by the key
// and the block's number; mixture_at(i) is element i's mixture.
template <class MixtureAt>
void draw_blocks(std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n, MixtureAt mixture_at) {
    const std::int64_t blocks = (n + block_size - 1) / block_size;
    capturing_parallel_for(blocks, [=](std::int64_t block) {
        RandomStream stream(key0, key1, static_cast<std::uint64_t>(block));
        const std::int64_t begin = block * block_size;
        const std::int64_t end = std::min(n, begin + block_size);
        for (std::int64_t i = begin; i < end; ++i) {
            const Mixture m = mixture_at(i);
            double n2;
            if (m.tiny) [[unlikely]] {
                // X from sqrt(W): W and its reciprocal leave the doubles.
                const double root_w = unit_mean_inverse_gaussian_root(stream, m.gamma, m.root_gamma, n2);
                out[i] = m.loc + m.scale * (m.mean_factor * root_w * root_w + m.spread_factor * root_w * n2);
                continue;
            }
            const double w = unit_mean_inverse_gaussian(stream, m.gamma, m.root_gamma, n2);
            out[i] = m.loc + m.scale * (m.mean_factor * w + m.spread_factor * std::sqrt(w) * n2);
        }
    });
}

}  // namespace

void draw_nig(const Parameters& p, std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n) {
    const Mixture m = mixture_of(p.a, p.b, p.loc, p.scale);
    draw_blocks(key0, key1, out, n, [m](std::int64_t) { return m; });
}

void require_valid_each(const StridedValues& a, const StridedValues& b, const StridedValues& loc,
                        const StridedValues& scale, std::int64_t n, const char* caller) {
    if (n > 0 && a.uniform() && b.uniform() && loc.uniform() && scale.uniform()) {
        // One set repeated, however many times `size` asks for it.
        require_valid(a[0], b[0], loc[0], scale[0], caller);
        return;
    }
    // As long as arrays that exist, and stoppable between blocks; the
    // first failing element's error is the one raised, whatever the
    // threads' timing.
    capturing_parallel_for(n, [a, b, loc, scale, caller](std::int64_t i) {
        require_valid(a[i], b[i], loc[i], scale[i], caller);
    });
}

void draw_nig_each(const StridedValues& a, const StridedValues& b, const StridedValues& loc,
                   const StridedValues& scale, std::uint64_t key0, std::uint64_t key1, double* out,
                   std::int64_t n) {
    if (a.uniform() && b.uniform() && loc.uniform() && scale.uniform()) {
        // One set for all: its mixture worked out once, as draw_nig does.
        const Mixture m = mixture_of(a[0], b[0], loc[0], scale[0]);
        draw_blocks(key0, key1, out, n, [m](std::int64_t) { return m; });
        return;
    }
    draw_blocks(key0, key1, out, n,
                [a, b, loc, scale](std::int64_t i) { return mixture_of(a[i], b[i], loc[i], scale[i]); });
}

}  // namespace qel
