#pragma once
// exp on lanes, within one unit in the last place for every argument in
// [lane_exp_lowest, lane_exp_highest], where the result is a normal
// double.  libm's exp is a call per element; glibc's vector exp (libmvec)
// is allowed four units.
//
// exp(x) = 2^k exp(r), k the whole number nearest x / ln 2 and
// r = x - k ln 2 in [-ln 2 / 2, ln 2 / 2] (Cody and Waite: ln 2 split in
// two, its high part short enough that k times it is exact and x minus that
// product too, by Sterbenz's lemma, as x lies within ln 2 / 2 of it).  r is
// carried as hi - lo, so that its own rounding does not reach the result:
//
//   exp(r) = 1 + hi + (c - lo),   c = r^2 (1/2! + r/3! + ... + r^11/13!),
//
// the Taylor series, whose first omitted term r^14/14! is below 5e-18 here
// (the bracket by Estrin's scheme: its rounding, some 1e-17 of c, stays far
// below the result's last place).
// The two sums are carried with their rounding errors (each term smaller
// than the one it is added to), so that the result is rounded once, at the
// end: the error stays near half a unit, where rounding each sum would let
// it approach one.  2^k goes straight into the exponent field.

#include "lanes.hpp"

namespace qel {

constexpr double lane_exp_lowest = -708.0;
constexpr double lane_exp_highest = 708.0;

namespace lane_exp_detail {

constexpr double log2_e = 1.4426950408889634;
// ln 2 = ln2_hi + ln2_lo, ln2_hi with 28 bits after the point.
constexpr double ln2_hi = 0x1.62e42ffp-1;
constexpr double ln2_lo = -0x1.718432a1b0e26p-35;

// 1/2!, 1/3!, ..., 1/13!, each the double nearest.
constexpr double factorial(int n) { return n <= 1 ? 1.0 : n * factorial(n - 1); }
constexpr double inverse_factorial[] = {
    1.0 / factorial(2),  1.0 / factorial(3),  1.0 / factorial(4),  1.0 / factorial(5),
    1.0 / factorial(6),  1.0 / factorial(7),  1.0 / factorial(8),  1.0 / factorial(9),
    1.0 / factorial(10), 1.0 / factorial(11), 1.0 / factorial(12), 1.0 / factorial(13)};

}  // namespace lane_exp_detail

template <class V, std::enable_if_t<is_lanes<V>, int> = 0>
QEL_FORCE_INLINE V lane_exp(V x) {
    using namespace lane_exp_detail;
    const V shifted = x * log2_e + whole_number_shift;
    const V k = shifted - whole_number_shift;
    const V hi = x - k * ln2_hi;
    const V lo = k * ln2_lo;
    const V r = hi - lo;
    const V c = (r * r) * estrin_polynomial(inverse_factorial, r);
    const V small = c - lo;
    const V t = hi + small;
    const V t_error = small - (t - hi);
    const V sum = 1.0 + t;
    const V sum_error = t - (sum - 1.0);
    const V exp_r = sum + (sum_error + t_error);
    // exp(r) lies in [0.7, 1.42]: adding k to its exponent field is exact
    // for every result that is a normal double.
    return from_bits(bits_of(exp_r) + (whole_number_bits(shifted) << 52));
}

}  // namespace qel
