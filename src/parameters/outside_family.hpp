#pragma once
// The one rule for a parameter set outside the family (Parameters::valid
// false: a <= 0, |b| >= a, loc or scale not finite, scale <= 0, or any NaN),
// which every method's dispatch follows: its value is NaN, never a number
// that could pass for a density, a probability or a quantile.  The only
// errors are those the four original methods (pdf, cdf, ppf and the
// normal-score map) have always raised and callers rely on:
//
// - the input's own, as for a valid set: cdf and ppf of NaN raise the
//   quadrature's domain error ("The domain of integration is not
//   sensible..."); ppf of p < 0 or p > 1 (infinities included) the bracket
//   search's lower- or upper-bound failure (raised by ppf_at, beside the
//   search's own texts);
// - where a <= 0 (not NaN), the Bessel function's domain error for the
//   density's argument a sqrt(1 + y^2), y = (x - loc) / scale, wherever the
//   method evaluates the density: pdf at every x where that argument is a
//   number; cdf at every x strictly between its cut-offs loc -+ 60 |scale|,
//   where it integrated the density (the argument at x); ppf, whose search
//   starts with the cdf at loc, what the cdf raises at loc (the argument a)
//   for every p in [0, 1]; the map, whose knots are ppf's, the same.
//
// Every other method (the added ones and the drop-in's, with SciPy's
// conventions) gives NaN for such a set whatever its argument.

namespace qel {

struct Parameters;

// pdf for a set outside the family: the Bessel function's error, or NaN.
double density_outside_family(const Parameters& p, double x);

// cdf for a set outside the family: the quadrature's error for NaN x, the
// Bessel function's between the cut-offs, or NaN.
double cdf_outside_family(const Parameters& p, double x);

// ppf for a set outside the family and p in [0, 1] or NaN: the
// quadrature's error for NaN, what cdf raises at loc, or NaN.
double quantile_outside_family(const Parameters& p, double probability);

}  // namespace qel
