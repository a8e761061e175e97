#pragma once

#include <cstdint>

#include "../arrays/strided_values.hpp"

namespace qel {

struct Parameters;

// `n` exact draws of the distribution into `out`, for valid parameters (see
// require_valid), through its normal variance-mean mixture:
// X = loc + scale (b V + sqrt(V) Z), with Z standard normal and V inverse
// Gaussian with mean 1/gamma and shape 1 (gamma = sqrt(a^2 - b^2)), drawn
// by the method of Michael, Schucany and Haas.  The draws come in blocks of
// fixed size, each from its own stream keyed by (key0, key1) and the
// block's number, spread over the OpenMP team: the same key gives the same
// draws whatever the thread count.
void draw_nig(const Parameters& p, std::uint64_t key0, std::uint64_t key1, double* out, std::int64_t n);

// require_valid for each of n elements, the first failing one raising:
// once where every parameter repeats one value, otherwise element by
// element in the interruptible loop.
void require_valid_each(const StridedValues& a, const StridedValues& b, const StridedValues& loc,
                        const StridedValues& scale, std::int64_t n, const char* caller);

// The same draws where each element has its own parameters, element i with
// (a[i], b[i], loc[i], scale[i]) from the same streams: where all elements
// share one set, the draws are those of draw_nig.  The parameters must
// have passed require_valid_each.
void draw_nig_each(const StridedValues& a, const StridedValues& b, const StridedValues& loc,
                   const StridedValues& scale, std::uint64_t key0, std::uint64_t key1, double* out,
                   std::int64_t n);

}  // namespace qel
