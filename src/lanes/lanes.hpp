#pragma once
// Doubles computed side by side, for the density's batch path.
//
// GCC's vector extension: +, -, * and / act lane by lane, each lane an
// ordinary IEEE double operation, and square roots, fused multiply-adds
// and comparisons (lane_less and its kin, not the operators, which GCC
// takes element by element on lanes wider than a register) are written
// lane by lane below.  In the element loops'
// clones (parallel/hardware_fma.hpp) each is one instruction per eight lanes
// on zmm registers (AVX-512) or per four on ymm registers (AVX2 and FMA),
// the square roots and fmas packed by the vectoriser, which -fno-math-errno
// allows; in the portable build one per two on SSE2 registers, and std::fma
// a call into libm.  Every lane's operations and their order are the same in
// each build and at each width, so all give the same doubles, and a lane's
// result does not depend on what the other lanes hold.  The width is the
// caller's: the density takes one per build (density_blocks.hpp), wide
// enough to give the processor several registers of independent lanes to
// work on along its long chain of dependent steps, narrow enough not to
// spill them.
//
// The functions named lane_* take a plain double too, as one lane: the
// density's helpers are written once, as templates, for the scalar kernel
// and for the lanes, and so are the constants of a shape
// (parameters/shape_constants.hpp), which a record computes for one shape
// and the drop-in for a lane of shapes at a time, to the same bits.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "../special/force_inline.hpp"

namespace qel {

// `width` doubles side by side, with the masks of their comparisons (all bits
// set in the lanes where one holds) and their bits as unsigned integers, for
// the exponent field's arithmetic (unsigned: shifts and sums wrap, never
// overflow).
template <int width>
struct LaneTypes {
    typedef double Values __attribute__((vector_size(sizeof(double) * width)));
    typedef std::int64_t Mask __attribute__((vector_size(sizeof(double) * width)));
    typedef std::uint64_t Bits __attribute__((vector_size(sizeof(double) * width)));
};

template <int width>
using LanesOf = typename LaneTypes<width>::Values;
template <int width>
using LaneMaskOf = typename LaneTypes<width>::Mask;
template <int width>
using LaneBitsOf = typename LaneTypes<width>::Bits;

template <class V>
constexpr int width_of = static_cast<int>(sizeof(V) / sizeof(double));

// The masks and bits of lanes V.
template <class V>
using MaskOf = LaneMaskOf<width_of<V>>;
template <class V>
using BitsOf = LaneBitsOf<width_of<V>>;

// Whether V is one of the lane types the density takes (8, 16 or 32 lanes,
// and 4 for the multivariate density's substitution):
// of doubles, of masks, of bits.  Only those widths, so that asking about
// any other type (a double, an int) instantiates no vector type.
template <class V, template <int> class Of>
constexpr bool is_one_of_the_widths =
    std::is_same_v<V, Of<4>> || std::is_same_v<V, Of<8>> || std::is_same_v<V, Of<16>> || std::is_same_v<V, Of<32>>;

template <class V>
constexpr bool is_lanes = is_one_of_the_widths<V, LanesOf>;
template <class M>
constexpr bool is_lane_mask = is_one_of_the_widths<M, LaneMaskOf>;
template <class B>
constexpr bool is_lane_bits = is_one_of_the_widths<B, LaneBitsOf>;

// The width for callers that do not take it from the loop's build.
constexpr int lane_count = 16;
using Lanes = LanesOf<lane_count>;
using LaneMask = MaskOf<Lanes>;
using LaneBits = BitsOf<Lanes>;

// Lanes V, or a plain double as one lane.
template <class V>
constexpr bool is_lanes_or_double = is_lanes<V> || std::is_same_v<V, double>;

template <class V>
QEL_FORCE_INLINE V broadcast(double v) {
    if constexpr (std::is_same_v<V, double>) {
        return v;
    } else {
        V lanes;
        for (int l = 0; l < width_of<V>; ++l) {
            lanes[l] = v;
        }
        return lanes;
    }
}

template <class V>
QEL_FORCE_INLINE V load_lanes(const double* v) {
    V lanes;
    std::memcpy(&lanes, v, sizeof lanes);
    return lanes;
}

template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE void store_lanes(double* to, V lanes) {
    std::memcpy(to, &lanes, sizeof lanes);
}

template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE BitsOf<V> bits_of(V v) {
    BitsOf<V> bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

template <class B, std::enable_if_t<is_lane_bits<B>, int> = 0>
QEL_FORCE_INLINE LanesOf<width_of<B>> from_bits(B bits) {
    LanesOf<width_of<B>> v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QEL_FORCE_INLINE std::uint64_t bits_of(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

QEL_FORCE_INLINE double from_bits(std::uint64_t bits) {
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

QEL_FORCE_INLINE double lane_sqrt(double v) { return std::sqrt(v); }
template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V lane_sqrt(V v) {
    V r;
    for (int l = 0; l < width_of<V>; ++l) {
        r[l] = std::sqrt(v[l]);
    }
    return r;
}

// Whether lanes V take their fmas, comparisons and folds below as loops
// that GCC is asked to vectorise (#pragma omp simd).  On sixteen lanes and
// more (the density's in the AVX2 and AVX-512 builds) its straight-line
// forms leave each lane's fma scalar inside the density's long chain and
// lower a comparison element by element (a compare, a set and a negation
// a lane, the mask then stored apart and read back whole: a quarter of the
// density's time in the AVX2 build); as loops it takes a register at a
// time.  Narrower lanes keep the straight forms, which the portable
// build's eight run faster (as a loop its fmas' libm calls are slower).
// Either form gives the same doubles and masks.
template <class V>
constexpr bool vectorised_as_loops = width_of<V> >= 16;

QEL_FORCE_INLINE double lane_fma(double x, double y, double z) { return std::fma(x, y, z); }
template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V lane_fma(V x, V y, V z) {
    V r;
    if constexpr (vectorised_as_loops<V>) {
#pragma omp simd
        for (int l = 0; l < width_of<V>; ++l) {
            r[l] = __builtin_fma(x[l], y[l], z[l]);
        }
    } else {
        for (int l = 0; l < width_of<V>; ++l) {
            r[l] = std::fma(x[l], y[l], z[l]);
        }
    }
    return r;
}

QEL_FORCE_INLINE double lane_abs(double v) { return std::fabs(v); }
template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V lane_abs(V v) {
    constexpr std::uint64_t magnitude_bits = 0x7fffffffffffffff;
    return from_bits(bits_of(v) & magnitude_bits);
}

// Comparisons lane by lane, as masks: as loops where vectorised_as_loops,
// else by the operator.  For a plain double, the comparison itself.  The
// second operand may be a double, the same in every lane.
namespace lanes_detail {

template <class V, class Compare>
QEL_FORCE_INLINE MaskOf<V> compared(V a, V b, Compare compare) {
    if constexpr (vectorised_as_loops<V>) {
        MaskOf<V> m;
#pragma omp simd
        for (int l = 0; l < width_of<V>; ++l) {
            m[l] = compare(a[l], b[l]) ? -1 : 0;
        }
        return m;
    } else {
        return compare(a, b);
    }
}

template <class V>
QEL_FORCE_INLINE V as_lanes_of(double v) {
    return broadcast<V>(v);
}
template <class V>
QEL_FORCE_INLINE V as_lanes_of(V v) {
    return v;
}

}  // namespace lanes_detail

#define QEL_LANE_COMPARISON(name, op)                                                                          \
    QEL_FORCE_INLINE bool name(double a, double b) { return a op b; }                                        \
    template <class V, class W, std::enable_if_t<is_lanes<V>, int> = 0>                                      \
    QEL_FORCE_INLINE MaskOf<V> name(V a, W b) {                                                              \
        return lanes_detail::compared(a, lanes_detail::as_lanes_of<V>(b),                                    \
                                      [](auto x, auto y) QEL_INLINE_BODY { return x op y; });                \
    }

QEL_LANE_COMPARISON(lane_less, <)
QEL_LANE_COMPARISON(lane_at_most, <=)
QEL_LANE_COMPARISON(lane_greater, >)
QEL_LANE_COMPARISON(lane_at_least, >=)

#undef QEL_LANE_COMPARISON

// yes where the mask is set, no elsewhere, by the bits: GCC compiles the
// vector extension's `mask ? yes : no` on wide lanes lane by lane.
template <class M, std::enable_if_t<is_lane_mask<M>, int> = 0>
QEL_FORCE_INLINE M select(M mask, M yes, M no) {
    return (yes & mask) | (no & ~mask);
}

template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V select(MaskOf<V> mask, V yes, V no) {
    const BitsOf<V> set = reinterpret_cast<BitsOf<V>>(mask);
    return from_bits((bits_of(yes) & set) | (bits_of(no) & ~set));
}

QEL_FORCE_INLINE double select(bool mask, double yes, double no) { return mask ? yes : no; }

// A mask's lanes folded into one: as a loop where vectorised_as_loops (a
// lane at a time GCC extracts every lane), else lane by lane.
template <bool every, class M>
QEL_FORCE_INLINE std::int64_t folded_lanes(M mask) {
    std::int64_t folded = every ? -1 : 0;
    if constexpr (!vectorised_as_loops<M>) {
        for (int l = 0; l < width_of<M>; ++l) {
            folded = every ? (folded & mask[l]) : (folded | mask[l]);
        }
    } else if constexpr (every) {
#pragma omp simd reduction(& : folded)
        for (int l = 0; l < width_of<M>; ++l) {
            folded &= mask[l];
        }
    } else {
#pragma omp simd reduction(| : folded)
        for (int l = 0; l < width_of<M>; ++l) {
            folded |= mask[l];
        }
    }
    return folded;
}

template <class M, std::enable_if_t<is_lane_mask<M>, int> = 0>
QEL_FORCE_INLINE bool any_lane(M mask) {
    return folded_lanes<false>(mask) != 0;
}

template <class M, std::enable_if_t<is_lane_mask<M>, int> = 0>
QEL_FORCE_INLINE bool every_lane(M mask) {
    return folded_lanes<true>(mask) != 0;
}

// c[0] + c[1] x + ... + c[n-1] x^(n-1) for n of 10 or 12, by Estrin's
// scheme: the pairs, then the pairs of pairs, side by side, a chain of four
// steps where Horner's rule makes one of n - 1.  The lanes' exp and log take
// their series so: the density is one long chain of dependent steps, which
// the processor would otherwise wait on.
template <std::size_t n, class V>
QEL_FORCE_INLINE V estrin_polynomial(const double (&c)[n], V x) {
    static_assert(n == 10 || n == 12, "the pairs below take ten or twelve terms");
    const V x2 = x * x;
    const V x4 = x2 * x2;
    const V low = (c[0] + c[1] * x) + x2 * (c[2] + c[3] * x);
    const V middle = (c[4] + c[5] * x) + x2 * (c[6] + c[7] * x);
    V high = c[8] + c[9] * x;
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

template <class V>
QEL_FORCE_INLINE BitsOf<V> whole_number_bits(V shifted) {
    return bits_of(shifted) - bits_of(broadcast<V>(whole_number_shift));
}

template <class B, std::enable_if_t<is_lane_bits<B>, int> = 0>
QEL_FORCE_INLINE LanesOf<width_of<B>> whole_number_from_bits(B k) {
    using V = LanesOf<width_of<B>>;
    return from_bits(k + bits_of(broadcast<V>(whole_number_shift))) - whole_number_shift;
}

QEL_FORCE_INLINE double whole_number_from_bits(std::uint64_t k) {
    return from_bits(k + bits_of(whole_number_shift)) - whole_number_shift;
}

// Four rows of four doubles (four loads) turned into their four columns, by
// shuffles: where each of four lanes reads a run of its own values (a row
// of a matrix, a series' coefficients), one load a lane and the shuffles
// take the place of a load a value.
QEL_FORCE_INLINE void transpose_four(const LanesOf<4> (&rows)[4], LanesOf<4> (&columns)[4]) {
    using Order = LaneMaskOf<4>;
    const LanesOf<4> even01 = __builtin_shuffle(rows[0], rows[1], Order{0, 4, 2, 6});
    const LanesOf<4> odd01 = __builtin_shuffle(rows[0], rows[1], Order{1, 5, 3, 7});
    const LanesOf<4> even23 = __builtin_shuffle(rows[2], rows[3], Order{0, 4, 2, 6});
    const LanesOf<4> odd23 = __builtin_shuffle(rows[2], rows[3], Order{1, 5, 3, 7});
    columns[0] = __builtin_shuffle(even01, even23, Order{0, 1, 4, 5});
    columns[1] = __builtin_shuffle(odd01, odd23, Order{0, 1, 4, 5});
    columns[2] = __builtin_shuffle(even01, even23, Order{2, 3, 6, 7});
    columns[3] = __builtin_shuffle(odd01, odd23, Order{2, 3, 6, 7});
}

}  // namespace qel
