#include "nig_sampler.hpp"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

#include "../distribution/qel.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "random_stream.hpp"

namespace qel {
namespace {

constexpr std::int64_t block_size = 4096;

[[noreturn]] void refuse(const char* caller, const char* what, double value) {
    std::ostringstream message;
    message.precision(17);
    message << caller << ": " << what << ", got " << value;
    throw std::invalid_argument(message.str());
}

// The mixture X = loc + scale (b V + sqrt(V) Z) of one parameter set, V
// inverse Gaussian with mean mu = 1/gamma and shape 1.
struct Mixture {
    double b;
    double mu;
    double loc;
    double scale;
};

Mixture mixture_of(double a, double b, double loc, double scale) {
    const double gamma = std::sqrt((a - b) * (a + b));
    return {b, 1.0 / gamma, loc, scale};
}

// Draws in blocks of fixed size, each from its own stream keyed by the key
// and the block's number; params(i) is element i's mixture.
template <class ParametersAt>
void draw_blocks(std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n, ParametersAt params) {
    constexpr double lambda = 1.0;  // the mixing variable's shape
    const std::int64_t blocks = (n + block_size - 1) / block_size;
    capturing_parallel_for(blocks, [=](std::int64_t block) {
        RandomStream stream(key0, key1, static_cast<std::uint64_t>(block));
        const std::int64_t begin = block * block_size;
        const std::int64_t end = std::min(n, begin + block_size);
        for (std::int64_t i = begin; i < end; ++i) {
            const Mixture p = params(i);
            const double mu = p.mu;
            const double n1 = stream.normal();
            const double n2 = stream.normal();
            // Inverse Gaussian by transformation with multiple roots; the
            // smaller root, mu + mu/(2 lambda) (y - s), written as
            // 4 mu lambda y / (s + y)^2, without cancellation.
            const double y = mu * n1 * n1;
            const double s = std::sqrt(y * y + 4.0 * lambda * y);
            const double root = 4.0 * mu * lambda * y / ((s + y) * (s + y));
            const double v = stream.uniform() * (mu + root) <= mu ? root : mu * mu / root;
            out[i] = p.loc + p.scale * (p.b * v + std::sqrt(v) * n2);
        }
    });
}

}  // namespace

void require_valid_values(double a, double b, double loc, double scale, const char* caller) {
    if (!(a > 0) || !std::isfinite(a)) {
        refuse(caller, "a must be positive and finite", a);
    }
    if (!(std::fabs(b) < a)) {
        refuse(caller, "b must lie strictly between -a and a", b);
    }
    if (!std::isfinite(loc)) {
        refuse(caller, "loc must be finite", loc);
    }
    if (!(scale > 0) || !std::isfinite(scale)) {
        refuse(caller, "scale must be positive and finite", scale);
    }
}

void require_valid_parameters(const QEL& q, const char* caller) {
    require_valid_values(q.a, q.b, q.loc, q.scale, caller);
}

void draw_nig(const QEL& q, std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n) {
    const Mixture p = mixture_of(q.a, q.b, q.loc, q.scale);
    draw_blocks(key0, key1, out, n, [p](std::int64_t) { return p; });
}

void require_valid_each(const StridedValues& a, const StridedValues& b, const StridedValues& loc,
                        const StridedValues& scale, std::int64_t n, const char* caller) {
    for (std::int64_t i = 0; i < n; ++i) {
        require_valid_values(a[i], b[i], loc[i], scale[i], caller);
    }
}

void draw_nig_each(const StridedValues& a, const StridedValues& b, const StridedValues& loc,
                   const StridedValues& scale, std::uint64_t key0, std::uint64_t key1, double* out,
                   std::int64_t n) {
    if (a.uniform() && b.uniform() && loc.uniform() && scale.uniform()) {
        // One set for all: its mixture worked out once, as draw_nig does.
        const Mixture p = mixture_of(a[0], b[0], loc[0], scale[0]);
        draw_blocks(key0, key1, out, n, [p](std::int64_t) { return p; });
        return;
    }
    draw_blocks(key0, key1, out, n,
                [a, b, loc, scale](std::int64_t i) { return mixture_of(a[i], b[i], loc[i], scale[i]); });
}

}  // namespace qel
