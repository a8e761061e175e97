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

namespace lane_log_detail {

// log v from v = 2^k m, k a whole number and m in [sqrt(1/2), sqrt(2)).
template <class V>
QEL_FORCE_INLINE V log_of_split(V k, V m) {
    using lane_exp_detail::ln2_hi;
    using lane_exp_detail::ln2_lo;
    const V f = m - 1.0;
    const V s = f / (2.0 + f);
    const V z = s * s;
    const V r = z * estrin_polynomial(atanh_series, z);
    const V half_square = 0.5 * f * f;
    return k * ln2_hi - ((half_square - (s * (half_square + r) + k * ln2_lo)) - f);
}

// m of log_of_split for a positive normal v, and (in exponent_field) the
// bits whose top is k + 1023: measured from sqrt(1/2), the exponent field of
// the difference is k + 1023 and its fraction that of m.
template <class V>
QEL_FORCE_INLINE V split_at_root_half(V v, decltype(bits_of(v))& exponent_field) {
    exponent_field = bits_of(v) - root_half_bits + biased_zero_exponent;
    return from_bits((exponent_field & fraction_bits) + root_half_bits);
}

}  // namespace lane_log_detail

// On lanes, or on one double as one lane (to the same bits).
template <class V, std::enable_if_t<is_lanes_or_double<V>, int> = 0>
QEL_FORCE_INLINE V lane_log(V v) {
    using namespace lane_log_detail;
    decltype(bits_of(v)) shifted;
    const V m = split_at_root_half(v, shifted);
    return log_of_split(whole_number_from_bits((shifted >> 52) - 1023), m);
}

// log(v 2^k) for a positive normal v and a whole number k (|k| < 2^24):
// the log of a product whose power of two is carried apart, with k ln 2
// taken exactly with v's own.
template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V lane_log_times_power_of_two(V v, V k) {
    using namespace lane_log_detail;
    decltype(bits_of(v)) shifted;
    const V m = split_at_root_half(v, shifted);
    return log_of_split(whole_number_from_bits((shifted >> 52) - 1023) + k, m);
}

// log v for every positive finite v, the subnormals too: those are taken as
// 2^54 v (exact, and normal), 54 taken back from its binary exponent, so
// that k ln 2 stays exact.
template <class V, std::enable_if_t<is_lanes_or_double<V>, int> = 0>
QEL_FORCE_INLINE V lane_log_positive(V v) {
    using namespace lane_log_detail;
    constexpr double subnormal_shift = 0x1p54;
    const auto subnormal = lane_less(v, lane_log_lowest);
    decltype(bits_of(v)) shifted;
    const V m = split_at_root_half(select(subnormal, v * subnormal_shift, v), shifted);
    const V k = whole_number_from_bits((shifted >> 52) - 1023) -
                select(subnormal, broadcast<V>(54.0), broadcast<V>(0.0));
    return log_of_split(k, m);
}

}  // namespace qel
