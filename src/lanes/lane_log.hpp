#pragma once
// log on lanes, within one unit in the last place for every positive
// normal double (lane_log_lowest up); libm's log is a call per element.
//
// v = 2^k m with m in [sqrt(1/2), sqrt(2)), both read from v's bits; with
// f = m - 1 (exact) and s = f / (2 + f), in [-0.172, 0.172),
//
//   log m = 2 atanh s = 2s + s R,   R = 2s^2/3 + 2s^4/5 + ... + 2s^20/21,
//
// the series cut where its next term is below 1e-18 of log m, and taken by
// Estrin's scheme.  Since
// 2s = f - f s and f s = f^2/2 - s f^2/2, log m = f - (f^2/2 - s (f^2/2 + R)):
// f is exact and the bracket small beside it, so the rounding of the series
// stays far below f's last place.  k ln 2 is added as k ln2_hi, exact, plus
// k ln2_lo with the small terms.

#include <limits>

#include "lane_exp.hpp"
#include "lanes.hpp"

namespace qel {

constexpr double lane_log_lowest = std::numeric_limits<double>::min();

namespace lane_log_detail {

// The bits of sqrt(1/2) and of the exponent field's bias (1023 << 52).
constexpr std::uint64_t root_half_bits = 0x3fe6a09e667f3bcd;
constexpr std::uint64_t biased_zero_exponent = 0x3ff0000000000000;
constexpr std::uint64_t fraction_bits = 0x000fffffffffffff;

// 2/3, 2/5, ..., 2/21, each the double nearest.
constexpr double odd_inverse(int j) { return 2.0 / (2 * j + 1); }
constexpr double atanh_series[] = {odd_inverse(1), odd_inverse(2), odd_inverse(3),  odd_inverse(4),
                                   odd_inverse(5), odd_inverse(6), odd_inverse(7),  odd_inverse(8),
                                   odd_inverse(9), odd_inverse(10)};

}  // namespace lane_log_detail

// v = 2^k m with m in [1, 2), both exact, for a positive normal v: m is
// returned and k (a whole number) goes to binary_exponent.  The log of a
// long product, taken apart every few factors, neither overflows nor
// underflows on the way.
template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V binary_split(V v, V& binary_exponent) {
    using namespace lane_log_detail;
    const BitsOf<V> bits = bits_of(v);
    binary_exponent = whole_number_from_bits((bits >> 52) - 1023);
    return from_bits((bits & fraction_bits) | biased_zero_exponent);
}

// k ln 2 for a whole number k of magnitude below 2^24: k ln2_hi is exact.
template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V times_ln2(V k) {
    return k * lane_exp_detail::ln2_hi + k * lane_exp_detail::ln2_lo;
}

template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V lane_log(V v) {
    using namespace lane_log_detail;
    using lane_exp_detail::ln2_hi;
    using lane_exp_detail::ln2_lo;
    // Measured from sqrt(1/2): the exponent field of the difference is
    // k + 1023 and its fraction that of m, for every positive normal v.
    const BitsOf<V> shifted = bits_of(v) - root_half_bits + biased_zero_exponent;
    const V k = whole_number_from_bits((shifted >> 52) - 1023);
    const V m = from_bits((shifted & fraction_bits) + root_half_bits);
    const V f = m - 1.0;
    const V s = f / (2.0 + f);
    const V z = s * s;
    const V r = z * estrin_polynomial(atanh_series, z);
    const V half_square = 0.5 * f * f;
    return k * ln2_hi - ((half_square - (s * (half_square + r) + k * ln2_lo)) - f);
}

}  // namespace qel
