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

}  // namespace

void require_valid_parameters(const QEL& q, const char* caller) {
    if (!(q.a > 0) || !std::isfinite(q.a)) {
        refuse(caller, "a must be positive and finite", q.a);
    }
    if (!(std::fabs(q.b) < q.a)) {
        refuse(caller, "b must lie strictly between -a and a", q.b);
    }
    if (!std::isfinite(q.loc)) {
        refuse(caller, "loc must be finite", q.loc);
    }
    if (!(q.scale > 0) || !std::isfinite(q.scale)) {
        refuse(caller, "scale must be positive and finite", q.scale);
    }
}

void draw_nig(const QEL& q, std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n) {
    const double gamma = std::sqrt((q.a - q.b) * (q.a + q.b));
    const double mu = 1.0 / gamma;   // mean of the mixing variable
    const double lambda = 1.0;       // its shape
    const double b = q.b;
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
            // Inverse Gaussian by transformation with multiple roots; the
            // smaller root, mu + mu/(2 lambda) (y - s), written as
            // 4 mu lambda y / (s + y)^2, without cancellation.
            const double y = mu * n1 * n1;
            const double s = std::sqrt(y * y + 4.0 * lambda * y);
            const double root = 4.0 * mu * lambda * y / ((s + y) * (s + y));
            const double v = stream.uniform() * (mu + root) <= mu ? root : mu * mu / root;
            out[i] = loc + scale * (b * v + std::sqrt(v) * n2);
        }
    });
}

}  // namespace qel
