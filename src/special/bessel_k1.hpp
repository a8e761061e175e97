#pragma once

#include "force_inline.hpp"

namespace qel {

// K1(z), the modified Bessel function of the second kind of order one,
// evaluated in double precision.  For z < 0 and z = 0 it raises the domain
// errors of the library's default evaluation, word for word (type word
// "long double"; see library_error.hpp); where K1(z) exceeds the largest
// double, the library's own overflow error of its double evaluation
// ("boost::math::cyl_bessel_k<double>(double,double): numeric overflow").
// NaN gives NaN and +infinity gives 0.
double bessel_k1(double z);

// K1(z) e^z sqrt(z) for z > 1 as numerator / denominator: the library's
// minimax rational in 1/z for double precision (its coefficients, evaluated
// by Estrin's scheme here), left undivided so that a caller can fold the
// division into its own; the log of K1 then costs one logarithm and no
// exponential.  Written once for doubles and for the density's lanes
// (lanes/lanes.hpp), which take it lane by lane.
template <class T>
struct ScaledK1Of {
    T numerator;
    T denominator;
};
using ScaledK1 = ScaledK1Of<double>;

// At t = 1 / z, for a caller that has 1/z without a division.
template <class T>
QEL_FORCE_INLINE ScaledK1Of<T> scaled_bessel_k1_at(T t) {
    // Boost.Math 1.85, detail/bessel_k1.hpp, 53-bit branch for x > 1.
    constexpr double Y = 1.45034217834472656;
    constexpr double P[] = {-1.97028041029226295e-01, -2.32408961548087617e+00, -7.98269784507699938e+00,
                            -2.39968410774221632e+00, 3.28314043780858713e+01,  5.67713761158496058e+01,
                            3.30907788466509823e+01,  6.62582288933739787e+00,  3.08851840645286691e-01};
    constexpr double Q[] = {1.00000000000000000e+00, 1.41811409298826118e+01, 7.35979466317556420e+01,
                            1.77821793937080859e+02, 2.11014501598705982e+02, 1.19425262951064454e+02,
                            2.88448064302447607e+01, 2.27912927104139732e+00, 2.50358186953478678e-02};
    // By Estrin's scheme, pairs of terms side by side: the density's chain
    // runs through this rational, and Horner's rule would make it eight
    // dependent steps longer.
    const T t2 = t * t;
    const T t4 = t2 * t2;
    const T p = ((P[0] + P[1] * t) + t2 * (P[2] + P[3] * t)) +
                t4 * (((P[4] + P[5] * t) + t2 * (P[6] + P[7] * t)) + t4 * P[8]);
    const T q = ((Q[0] + Q[1] * t) + t2 * (Q[2] + Q[3] * t)) +
                t4 * (((Q[4] + Q[5] * t) + t2 * (Q[6] + Q[7] * t)) + t4 * Q[8]);
    return {p + Y * q, q};
}
QEL_FORCE_INLINE ScaledK1 scaled_bessel_k1_above_one(double z) { return scaled_bessel_k1_at(1.0 / z); }

// K1(z) for 0 < z <= 1, given log z: the library's form for double
// precision (its two rationals in z^2, by Horner's rule here), for the
// density's lanes; bessel_k1 itself calls the library.  The two agree to
// the library's own accuracy, not bit for bit.
template <class T>
QEL_FORCE_INLINE T bessel_k1_at_most_one(T z, T log_z) {
    // Boost.Math 1.85, detail/bessel_k1.hpp, 53-bit branch for x <= 1.
    constexpr double Y = 8.69547128677368164e-02;
    constexpr double P[] = {-3.62137953440350228e-03, 7.11842087490330300e-03, 1.00302560256614306e-05,
                            1.77231085381040811e-06};
    constexpr double Q[] = {1.00000000000000000e+00, -4.80414794429043831e-02, 9.85972641934416525e-04,
                            -8.91196859397070326e-06};
    constexpr double P2[] = {-3.07965757829206184e-01, -7.80929703673074907e-02, -2.70619343754051620e-03,
                             -2.49549522229072008e-05};
    constexpr double Q2[] = {1.00000000000000000e+00, -2.36316836412163098e-02, 2.64524577525962719e-04,
                             -1.49749618004162787e-06};
    const T quarter_square = z * z / 4.0;
    const T p = ((P[3] * quarter_square + P[2]) * quarter_square + P[1]) * quarter_square + P[0];
    const T q = ((Q[3] * quarter_square + Q[2]) * quarter_square + Q[1]) * quarter_square + Q[0];
    const T series = ((p / q + Y) * quarter_square * quarter_square + quarter_square / 2.0 + 1.0) * z / 2.0;
    const T square = z * z;
    const T p2 = ((P2[3] * square + P2[2]) * square + P2[1]) * square + P2[0];
    const T q2 = ((Q2[3] * square + Q2[2]) * square + Q2[1]) * square + Q2[0];
    return p2 / q2 * z + 1.0 / z + log_z * series;
}

}  // namespace qel
