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
// by Horner's rule here), left undivided so that a caller can fold the
// division into its own; the log of K1 then costs one logarithm and no
// exponential.
struct ScaledK1 {
    double numerator;
    double denominator;
};
// At t = 1 / z, for a caller that has 1/z without a division.
QEL_FORCE_INLINE ScaledK1 scaled_bessel_k1_at(double t) {
    // Boost.Math 1.85, detail/bessel_k1.hpp, 53-bit branch for x > 1.
    constexpr double Y = 1.45034217834472656;
    constexpr double P[] = {-1.97028041029226295e-01, -2.32408961548087617e+00, -7.98269784507699938e+00,
                            -2.39968410774221632e+00, 3.28314043780858713e+01,  5.67713761158496058e+01,
                            3.30907788466509823e+01,  6.62582288933739787e+00,  3.08851840645286691e-01};
    constexpr double Q[] = {1.00000000000000000e+00, 1.41811409298826118e+01, 7.35979466317556420e+01,
                            1.77821793937080859e+02, 2.11014501598705982e+02, 1.19425262951064454e+02,
                            2.88448064302447607e+01, 2.27912927104139732e+00, 2.50358186953478678e-02};
    double p = P[8];
    double q = Q[8];
    for (int i = 7; i >= 0; --i) {
        p = p * t + P[i];
        q = q * t + Q[i];
    }
    return {p + Y * q, q};
}
QEL_FORCE_INLINE ScaledK1 scaled_bessel_k1_above_one(double z) { return scaled_bessel_k1_at(1.0 / z); }

}  // namespace qel
