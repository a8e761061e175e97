#pragma once
// The density of the standardised variable Y = (X - loc) / scale,
//
//   f(y) = a K1(a s) exp(gamma + b y) / (pi s),   s = sqrt(1 + y^2),
//
// for valid shape parameters, accurate to a few units in the last place
// wherever it is a normal double, for a and y anywhere in the double range.
//
// Where a s > 1 it is evaluated as
//
//   sqrt(a) / (pi s^1.5) * [K1(z) e^z sqrt(z)] * exp(E),   z = a s,
//
// with the bracket the library's minimax rational and the exponent
// E = gamma + b y - a s written as -gamma w^2 / (1 + sqrt(1 + w^2)),
// w = (a y - b s) / gamma.  E is then a product, not a sum of terms of size
// a s that cancel near the mode (for a = 1e15 the plain sum loses all of
// it), and a y - b s is formed in twice the working precision, so that E
// keeps its relative accuracy however large a is.
//
// The point is given as base + offset, summed exactly: quadrature nodes are
// placed as a knot plus a small offset, and for large a the bulk is so
// narrow (its width is about 1/sqrt(a)) that rounding the node to a double
// near a mode away from 0 would move the density by more than the
// tolerance of the integral.

#include "../parameters/standard_shape.hpp"
#include "standard_density_kernel.hpp"

namespace qel {

// standard_density(k, base, offset) and log_standard_density(k, base,
// offset) are defined inline in standard_density_kernel.hpp.

// f(y + v) / f(y) for a fixed y in a tail, to a few units in the last
// place of itself whatever the size of the two logarithms, for the scaled
// tail integral; what depends on y alone is worked out once.
class DensityRatio {
public:
    DensityRatio(const StandardShape& k, double y);
    double operator()(double v) const;
    // Its logarithm, where the ratio itself underflows (a Cauchy-like tail
    // falls as (y / (y + v))^2 past the smallest doubles long before it
    // decays).
    double log_of(double v) const;

private:
    // The product form's three factors at y + v, where it applies.
    struct Factors {
        double bessel;    // the scaled K1's ratio
        double shrink;    // s / s_to, to the power 1.5 in the ratio
        double exponent;  // E(y + v) - E(y)
    };
    bool product_form_at(double to, double s_to) const;
    Factors factors(double v, double to, double s_to) const;

    const StandardShape& k_;
    double y_;
    double abs_y_;
    double s_;
    double inv_s_plus_abs_y_;  // 1 / (s + |y|) = s - |y|
    double scaled_k1_;         // K1(a s) e^(a s) sqrt(a s)
    bool fast_;                // a s > 1 and s finite: the product form applies
};

// d/dy log f(y), to a few per cent: enough to size integration steps and
// decay lengths, never used as a value.
double log_density_slope(const StandardShape& k, double y);

}  // namespace qel
