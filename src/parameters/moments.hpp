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

// E[X^n] of any order n >= 0 for the shape of p placed at loc and scale,
// from the cumulants.  Y's cumulant generating function is
// gamma - sqrt(a^2 - (b + t)^2), whose root's Taylor coefficients follow
// from squaring a power series; for b >= 0 they and so the cumulants and
// central moments are sums of terms of one sign (b < 0 is its mirror), and
// E[X^n] is the binomial sum of the mean's powers and the central moments,
// which loses digits only where X's mean is small against its spread.
// The sums are formed in a power of two of the moment's own size, so that
// for orders up to 1000 the result is finite wherever the moment is a
// double, infinite where it leaves the double range, and never NaN for
// valid parameters; NaN for invalid parameters.
double moment_of_order(const Parameters& p, int order, double loc, double scale);

// The power of two (its exponent) in which moment_of_order forms E[X^n]:
// about four times E[|X|^n]^(1/n), so that X's n-th powers weighted by the
// density and summed neither overflow nor meet one another at infinity.
int moment_unit_exponent(const Parameters& p, int order, double loc, double scale);

}  // namespace qel
