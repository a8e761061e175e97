#pragma once

#include <cstdint>

namespace qel {

struct Parameters;

// `n` exact draws of the distribution into `out`, through its normal
// variance-mean mixture: X = loc + scale (b V + sqrt(V) Z), with Z standard
// normal and V inverse Gaussian with mean 1/gamma and shape 1
// (gamma = sqrt(a^2 - b^2)), drawn by the method of Michael, Schucany and
// Haas.  The draws come in blocks of fixed size, each from its own stream
// keyed by (key0, key1) and the block's number, spread over the OpenMP
// team: the same key gives the same draws whatever the thread count.
// For valid parameters (see require_valid).
void draw_nig(const Parameters& p, std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n);

}  // namespace qel
