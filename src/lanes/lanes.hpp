#pragma once
// Sixteen doubles computed side by side, for the density's batch path.
//
// GCC's vector extension: +, -, *, / and the comparisons act lane by lane,
// each lane an ordinary IEEE double operation, and square roots and fused
// multiply-adds are written lane by lane below.  In the element loops'
// clones (parallel/hardware_fma.hpp) each is two instructions on zmm
// registers (AVX-512) or four on ymm registers (AVX2 and FMA), the square
// roots and fmas packed by the vectoriser, which -fno-math-errno allows; in
// the portable build the same source becomes eight SSE2 instructions, and
// std::fma a call into libm.  Sixteen rather than eight: the density is a
// long chain of dependent steps (a square root, K1's rational, a division, a
// logarithm), and two independent halves side by side, instruction by
// instruction, let the processor work on one while the other waits, where
// eight lanes left it idle for much of each chain.  Every lane's operations and their order are
// the same in each build, so all give the same doubles, and a lane's result
// does not depend on what the other lanes hold.
//
// The functions named lane_* take a plain double too, as one lane: the
// density's helpers are written once, as templates, for the scalar kernel
// and for the lanes.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../special/force_inline.hpp"

namespace qel {

constexpr int lane_count = 16;

typedef double Lanes __attribute__((vector_size(sizeof(double) * lane_count)));
// A comparison's result: all bits set in the lanes where it holds.
typedef std::int64_t LaneMask __attribute__((vector_size(sizeof(double) * lane_count)));
// A lane's bits as an unsigned integer, for the exponent field's arithmetic
// (unsigned: shifts and sums wrap, never overflow).
typedef std::uint64_t LaneBits __attribute__((vector_size(sizeof(double) * lane_count)));

QEL_FORCE_INLINE Lanes broadcast(double v) {
    Lanes lanes;
    for (int l = 0; l < lane_count; ++l) {
        lanes[l] = v;
    }
    return lanes;
}

QEL_FORCE_INLINE Lanes load_lanes(const double* v) {
    Lanes lanes;
    std::memcpy(&lanes, v, sizeof lanes);
    return lanes;
}

QEL_FORCE_INLINE void store_lanes(double* to, Lanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

QEL_FORCE_INLINE LaneBits bits_of(Lanes v) {
    LaneBits bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

QEL_FORCE_INLINE Lanes from_bits(LaneBits bits) {
    Lanes v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QEL_FORCE_INLINE double lane_sqrt(double v) { return std::sqrt(v); }
QEL_FORCE_INLINE Lanes lane_sqrt(Lanes v) {
    Lanes r;
    for (int l = 0; l < lane_count; ++l) {
        r[l] = std::sqrt(v[l]);
    }
    return r;
}

QEL_FORCE_INLINE double lane_fma(double x, double y, double z) { return std::fma(x, y, z); }
QEL_FORCE_INLINE Lanes lane_fma(Lanes x, Lanes y, Lanes z) {
    Lanes r;
    for (int l = 0; l < lane_count; ++l) {
        r[l] = std::fma(x[l], y[l], z[l]);
    }
    return r;
}

QEL_FORCE_INLINE double lane_abs(double v) { return std::fabs(v); }
QEL_FORCE_INLINE Lanes lane_abs(Lanes v) {
    constexpr std::uint64_t magnitude_bits = 0x7fffffffffffffff;
    return from_bits(bits_of(v) & magnitude_bits);
}

// yes where the mask is set, no elsewhere, by the bits: GCC compiles the
// vector extension's `mask ? yes : no` on sixteen lanes lane by lane.
QEL_FORCE_INLINE LaneMask select(LaneMask mask, LaneMask yes, LaneMask no) { return (yes & mask) | (no & ~mask); }

QEL_FORCE_INLINE Lanes select(LaneMask mask, Lanes yes, Lanes no) {
    const LaneBits set = reinterpret_cast<LaneBits>(mask);
    return from_bits((bits_of(yes) & set) | (bits_of(no) & ~set));
}

QEL_FORCE_INLINE bool any_lane(LaneMask mask) {
    std::int64_t any = 0;
    for (int l = 0; l < lane_count; ++l) {
        any |= mask[l];
    }
    return any != 0;
}

QEL_FORCE_INLINE bool every_lane(LaneMask mask) {
    std::int64_t every = -1;
    for (int l = 0; l < lane_count; ++l) {
        every &= mask[l];
    }
    return every != 0;
}

// c[0] + c[1] x + ... + c[n-1] x^(n-1) for n of 10 or 12, by Estrin's
// scheme: the pairs, then the pairs of pairs, side by side, a chain of four
// steps where Horner's rule makes one of n - 1.  The lanes' exp and log take
// their series so: the density is one long chain of dependent steps, which
// the processor would otherwise wait on.
template <std::size_t n>
QEL_FORCE_INLINE Lanes estrin_polynomial(const double (&c)[n], Lanes x) {
    static_assert(n == 10 || n == 12, "the pairs below take ten or twelve terms");
    const Lanes x2 = x * x;
    const Lanes x4 = x2 * x2;
    const Lanes low = (c[0] + c[1] * x) + x2 * (c[2] + c[3] * x);
    const Lanes middle = (c[4] + c[5] * x) + x2 * (c[6] + c[7] * x);
    Lanes high = c[8] + c[9] * x;
    if constexpr (n == 12) {
        high = high + x2 * (c[10] + c[11] * x);
    }
    return low + x4 * (middle + x4 * high);
}

// Whole numbers and their bits: adding 1.5 * 2^52 to a double of magnitude
// below 2^51 leaves it rounded to a whole number k (to nearest, ties to
// even) in the last bits of the sum, whose bits are then those of
// 1.5 * 2^52 plus k; subtracting 1.5 * 2^52 again gives k as a double.
constexpr double whole_number_shift = 0x1.8p52;

QEL_FORCE_INLINE LaneBits whole_number_bits(Lanes shifted) {
    return bits_of(shifted) - bits_of(broadcast(whole_number_shift));
}

QEL_FORCE_INLINE Lanes whole_number_from_bits(LaneBits k) {
    return from_bits(k + bits_of(broadcast(whole_number_shift))) - whole_number_shift;
}

}  // namespace qel
