#pragma once

namespace qel {

// K1(z), the modified Bessel function of the second kind of order one,
// evaluated in double precision.  The errors are those of the library's
// default (long double) evaluation, word for word: a domain error for
// z < 0 and for z = 0, an overflow error where K1(z) exceeds the largest
// double.  NaN gives NaN and +infinity gives 0.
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

}  // namespace qel
