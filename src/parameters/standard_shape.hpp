#pragma once
// The shape of the standardised variable Y = (X - loc) / scale, whose law
// depends on a and b alone, with the constants its density needs.  Every
// tail probability and quantile of a valid parameter set is worked out on
// Y: its resolution does not depend on how far loc lies from 0.

namespace qel {

struct StandardShape {
    double a;
    double b;
    double gamma;      // sqrt(a^2 - b^2)
    // gamma's rounding: gamma + gamma_low is sqrt(a^2 - b^2) to about 2^-100
    // of gamma (0 where (a - b)(a + b) lies outside [2^-960, the largest
    // double]), for sums in which gamma cancels against much larger terms.
    double gamma_low;
    double inv_gamma;  // 1 / gamma, at most the largest double
    // The mean b / gamma and standard deviation a / gamma^1.5 of Y, formed
    // from the two roots of gamma: gamma itself is subnormal (and has lost
    // digits) where a is near the smallest normal doubles and b near a.
    double centre;
    double deviation;
    double inv_a;      // 1 / a
    double a_over_pi;
    double log_a_over_pi;
    double sqrt_a_over_pi;
    double half_log_a_minus_log_pi;  // log(sqrt(a) / pi)
};

// gamma = factor sqrt(a - b) sqrt(a + b), the roots of a / factor -+ b / factor:
// normal doubles where gamma itself is subnormal (a near the smallest normal
// doubles and b near a).
struct GammaRoots {
    double minus;
    double plus;
    double factor;

    double gamma() const { return minus * plus * factor; }
};

GammaRoots gamma_roots(double a, double b);

// sqrt(a^2 - b^2) as sqrt(a - b) sqrt(a + b): a - b is exact where b is
// near a, and neither factor overflows or underflows where a^2 would.
double gamma_of(double a, double b);

// For a > 0 and |b| < a.
StandardShape make_standard_shape(double a, double b);

}  // namespace qel
