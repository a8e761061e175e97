#pragma once
// cdf and ppf for parameters outside the family (a <= 0, |b| >= a,
// scale <= 0, or anything not finite), which the constructor accepts as
// they are: the density as written, NaN or negative as it may be,
// integrated by tanh-sinh quadrature from a cut-off 60 scales out to x
// (non-finite densities counting as 0), and its quantile by the outward
// bracket search, Newton steps and a bisection.  What that gives is
// documented: a step at loc for NaN densities, the Bessel function's
// errors for a <= 0, values outside [0, 1] for a negative scale.  Valid
// parameters never come here.

namespace qel {

struct Parameters;

double unvalidated_cdf(const Parameters& p, double x);
double unvalidated_ppf(const Parameters& p, double probability);

}  // namespace qel
