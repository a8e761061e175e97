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

}  // namespace qel
