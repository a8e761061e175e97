#pragma once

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
ScaledK1 scaled_bessel_k1_above_one(double z);
// The same at t = 1 / z, for a caller that has 1/z without a division.
ScaledK1 scaled_bessel_k1_at(double t);

}  // namespace qel
