#pragma once

namespace qel {

// Distance from loc, in scales, beyond which one tail of the distribution
// holds less than `mass` of probability: at least `minimum` (60, the
// historical cut-off), further out when the tail is heavy.  `decay` is the
// tail's exponential rate, a - b on the right and a + b on the left; `a`
// and `gamma` = sqrt(a^2 - b^2) fix its prefactor.
//
// The bound used is rigorous: with s = sqrt(1 + y^2) >= |y| and
// K1(z) <= sqrt(pi / (2z)) e^-z (1 + 3/(8z)) for z > 0, the mass beyond Y is
// at most sqrt(a / (2 pi)) e^gamma (1 + 3/(8aY)) Y^-3/2 e^(-decay Y) / decay.
double tail_cutoff_scales(double a, double gamma, double decay, double mass, double minimum);

}  // namespace qel
