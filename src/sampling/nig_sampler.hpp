#pragma once

#include <cstdint>

namespace qel {

struct QEL;

// Throws std::invalid_argument, naming the parameter, unless a > 0,
// |b| < a, 0 < scale < inf and loc is finite.
void require_valid_parameters(const QEL& q, const char* caller);

// `n` exact draws of the distribution into `out`, through its normal
// variance-mean mixture: X = loc + scale (b V + sqrt(V) Z), with Z standard
// normal and V inverse Gaussian with mean 1/gamma and shape 1
// (gamma = sqrt(a^2 - b^2)), drawn by the method of Michael, Schucany and
// Haas.  The draws come in blocks of fixed size, each from its own stream
// keyed by (key0, key1) and the block's number, spread over the OpenMP
// team: the same key gives the same draws whatever the thread count.
void draw_nig(const QEL& q, std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n);

}  // namespace qel
