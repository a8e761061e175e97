#pragma once
// The Bessel function of the multivariate density and of its mixing
// variable's posterior: K_nu at nu = (d + 1) / 2, exponentially scaled and
// as a log, with the ratios K_{nu+1} / K_nu and K_{nu-1} / K_nu.
//
// From K at the lowest order of nu's kind by the upward recurrence
// K_{m+1} = K_{m-1} + (2m / z) K_m, taken as the recurrence of the ratios
// r_m = K_{m+1} / K_m = 1 / r_{m-1} + 2m / z: K is the recurrence's dominant
// solution, so the ratios are stable upward, and both terms being positive,
// each step adds no more than rounding.  K_nu / K_start is the product of the
// ratios, carried as a fraction in [1, 2) and a power of two (split exactly
// at every step), so that K of order 150 at z = 0.5 (about 1e350) neither
// overflows nor loses digits; its log is taken once.  Half-integer orders
// start at e^z K_{1/2}(z) = sqrt(pi / (2z)) with r_{1/2} = 1 + 1/z (the
// recurrence then reproduces the closed form's finite sum term by term);
// whole orders at the scaled K0 and K1 (mixture_bessel.cpp).  The same
// number of steps for every point of a shape: the lanes never diverge.
//
// A half-integer order n + 1/2 has the closed form
// e^z K_{n+1/2}(z) = sqrt(pi / (2z)) P_n(1/z), P_n(t) = sum_k a_k t^k with
// a_k = (n + k)! / (k! (n - k)! 2^k): a polynomial of positive coefficients
// at a positive t, which Horner's rule (a fused multiply-add a step)
// evaluates to a few units in the last place with no division and no
// exponent to carry.  A law takes it when P_{n+1} at the law's least z,
// sqrt(chi (psi + h^T h)), and every coefficient stay below
// 1e300 / 2^(n+2) (P grows as z falls, so no point of the law can leave
// the doubles, even times the 2^(n+1) below); the ratios are then
// P_{n-1} / P_n and, by the recurrence, that plus 2 nu / z.  Which of the
// two a law takes depends on the law alone.

#include <cstdint>
#include <cstring>
#include <vector>

#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../special/force_inline.hpp"

namespace qel {

inline constexpr double mixture_log_half_pi = 0.45158270528945486;  // log(pi / 2)

// e^z K0(z) and e^z K1(z), for z > 0.
struct ScaledK0K1 {
    double k0;
    double k1;
};
ScaledK0K1 scaled_k0_k1(double z);

// The coefficients of P_n and P_{n-1} for nu = n + 1/2 = twice_order / 2,
// both empty where the law takes the recurrence (whole orders, or a P that
// could leave the doubles at least_z).
struct HalfOrderSeries {
    std::vector<double> at_order;
    std::vector<double> below;
};
HalfOrderSeries half_order_series(std::int64_t twice_order, double least_z);

// Four lanes at a time: a loop that carries eight lanes through its steps
// had GCC keep them on the stack between steps in the AVX2 build; four are
// one register there (two in the portable build, half of one with AVX-512).
template <class V>
QEL_FORCE_INLINE V positive_horner(const std::vector<double>& a, V t) {
    using Quad = LanesOf<4>;
    constexpr int quads = width_of<V> / 4;
    static_assert(quads * 4 == width_of<V>, "lanes in fours");
    Quad tq[quads];
    Quad sum[quads];
    std::memcpy(tq, &t, sizeof t);
    for (int q = 0; q < quads; ++q) {
        sum[q] = broadcast<Quad>(a.back());
    }
    for (std::size_t k = a.size() - 1; k-- > 0;) {
        for (int q = 0; q < quads; ++q) {
            sum[q] = lane_fma(sum[q], tq[q], broadcast<Quad>(a[k]));
        }
    }
    V out;
    std::memcpy(&out, sum, sizeof out);
    return out;
}

// g^e for e >= 1 by squaring, four lanes at a time as above; for g in
// [1, 2) its relative error stays within about e units in the last place.
template <class V>
QEL_FORCE_INLINE V positive_power(V g, std::int64_t e) {
    using Quad = LanesOf<4>;
    constexpr int quads = width_of<V> / 4;
    Quad square[quads];
    Quad result[quads];
    std::memcpy(square, &g, sizeof g);
    bool started = false;
    for (; e > 0; e >>= 1) {
        if (e & 1) {
            for (int q = 0; q < quads; ++q) {
                result[q] = started ? result[q] * square[q] : square[q];
            }
            started = true;
        }
        if (e > 1) {
            for (int q = 0; q < quads; ++q) {
                square[q] = square[q] * square[q];
            }
        }
    }
    V out;
    std::memcpy(&out, result, sizeof out);
    return out;
}

template <class V>
struct MixtureBesselOf {
    V log_scaled;  // log(e^z K_nu(z))
    V up;          // K_{nu+1}(z) / K_nu(z)
    V down;        // K_{nu-1}(z) / K_nu(z)
};

// At nu = twice_order / 2, twice_order >= 2, for positive normal z in
// every lane, given log z (which the density has from its own terms).
template <class V>
QEL_FORCE_INLINE MixtureBesselOf<V> mixture_bessel(V z, V log_z, std::int64_t twice_order) {
    const V t = 1.0 / z;
    V log_start;
    V ratio;     // r at the current order
    V previous;  // r one order below
    double order;
    if (twice_order % 2 == 0) {
        double k0[width_of<V>];
        double k1[width_of<V>];
        for (int l = 0; l < width_of<V>; ++l) {
            // A lane of a point at infinity or NaN is the caller's to mend.
            const double zl = z[l];
            const ScaledK0K1 k = zl > 0.0 && zl < 1e308 ? scaled_k0_k1(zl) : ScaledK0K1{1.0, 1.0};
            k0[l] = k.k0;
            k1[l] = k.k1;
        }
        const V scaled_k0 = load_lanes<V>(k0);
        const V scaled_k1 = load_lanes<V>(k1);
        log_start = lane_log(scaled_k1);
        previous = scaled_k1 / scaled_k0;
        ratio = 1.0 / previous + 2.0 * t;
        order = 1.0;
    } else {
        log_start = 0.5 * (mixture_log_half_pi - log_z);
        previous = broadcast<V>(0.0);  // not read: a half-integer nu is at least 3/2
        ratio = 1.0 + t;
        order = 0.5;
    }
    const double nu = 0.5 * static_cast<double>(twice_order);
    V fraction = broadcast<V>(1.0);
    V exponent = broadcast<V>(0.0);
    for (; order < nu; order += 1.0) {
        V step_exponent;
        fraction = binary_split(fraction * ratio, step_exponent);
        exponent += step_exponent;
        previous = ratio;
        ratio = 1.0 / ratio + (2.0 * (order + 1.0)) * t;
    }
    return {log_start + (lane_log(fraction) + times_ln2(exponent)), ratio, 1.0 / previous};
}

// The density's Bessel terms from a law's half-order series (non-empty):
// with t = 1/z, log(e^z K_nu(z)) - nu log z
// = log(pi/2)/2 + log(P_n(t) t^(n+1)), taken as one log, with t = g 2^k
// (g in [1, 2)) and t^(n+1) = g^(n+1) 2^((n+1)k): P_n(t) g^(n+1) lies in
// [1, 1e300), so it neither overflows nor underflows.  The ratios only
// where asked.
template <class V>
struct SeriesBesselOf {
    V log_terms;  // log(P_n(1/z) z^-(n+1))
    V up;
    V down;
};

template <bool ratios, class V>
QEL_FORCE_INLINE SeriesBesselOf<V> mixture_bessel_series(const HalfOrderSeries& series, V z, std::int64_t twice_order) {
    const V t = 1.0 / z;
    const V at_order = positive_horner(series.at_order, t);
    V k;
    const V g = binary_split(t, k);
    const std::int64_t power = (twice_order + 1) / 2;  // n + 1
    SeriesBesselOf<V> out;
    out.log_terms = lane_log_times_power_of_two(at_order * positive_power(g, power), static_cast<double>(power) * k);
    if constexpr (ratios) {
        out.down = positive_horner(series.below, t) / at_order;
        out.up = out.down + static_cast<double>(twice_order) * t;
    } else {
        out.down = out.up = broadcast<V>(0.0);
    }
    return out;
}

}  // namespace qel
