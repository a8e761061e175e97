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

#include <cstdint>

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

template <class V>
struct MixtureBesselOf {
    V log_scaled;  // log(e^z K_nu(z))
    V up;          // K_{nu+1}(z) / K_nu(z)
    V down;        // K_{nu-1}(z) / K_nu(z)
};

// At nu = twice_order / 2, twice_order >= 2, for positive normal z in
// every lane.
template <class V>
QEL_FORCE_INLINE MixtureBesselOf<V> mixture_bessel(V z, std::int64_t twice_order) {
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
        log_start = 0.5 * (mixture_log_half_pi - lane_log(z));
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

}  // namespace qel
