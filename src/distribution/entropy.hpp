#pragma once

namespace qel {

struct QEL;

// The differential entropy, -E[log f(X)]: that of the standardised
// variable plus log scale.  The standardised one is integrated over the
// knots of the tail grid with the 10-point Gauss rule, the grid's
// intervals being those on which that rule integrates the density to the
// rounding of a double, and log f being smooth and slowly varying on each;
// beyond the grid's ends, by the scaled tail integral.  NaN for invalid
// parameters.
double entropy_of(const QEL& q);

}  // namespace qel
