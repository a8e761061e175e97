#pragma once

namespace qel {

struct Parameters;

// The first four moments from their closed forms, with g = sqrt(a^2 - b^2):
// mean loc + scale b/g, variance scale^2 a^2/g^3, skewness 3b/(a sqrt(g)),
// excess kurtosis 3(1 + 4b^2/a^2)/g.  NaN for invalid parameters.
struct Moments {
    double mean;
    double variance;
    // Its square root, formed directly: the variance is subnormal, and has
    // lost digits, where the deviation is still a normal double.
    double deviation;
    double skewness;
    double kurtosis;
};

Moments moments_of(const Parameters& p);
// The same with the shape of p placed at another loc and scale.
Moments moments_of(const Parameters& p, double loc, double scale);

// E[X^n] of any order n >= 0 for the shape of p placed at loc and scale:
// from the Taylor coefficients of the cumulant generating function in units
// of its nearest singularity, with the moment generating function's
// coefficients, the factorial and the scale's power in extended range (see
// moments.cpp).  A double wherever the moment is one, +-inf where it leaves
// the doubles, 0 where it underflows, never NaN for valid parameters; NaN
// for invalid ones.  Its work grows with the square of the order.
double moment_of_order(const Parameters& p, int order, double loc, double scale);

// The exponent of a power of two just above E[X^(2m)]^(1/(2m)), 2m the
// order made even: X's n-th powers in it, weighted by the density and
// summed, lie within the doubles where the moment does.  For valid p.
int moment_unit_exponent(const Parameters& p, int order, double loc, double scale);

}  // namespace qel
