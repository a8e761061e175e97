#pragma once

namespace qel {

struct QEL;

// True for parameters that make a proper distribution: a > 0, |b| < a,
// 0 < scale < inf and a finite loc.  Only these get the tail-aware
// evaluations (log space, moved cut-offs, tail integrals).
bool has_valid_parameters(const QEL& q);

// The log of the density at x for valid parameters, evaluated in log space
// throughout: finite for every finite x, -inf at +-inf.  The exponent
// a*s - b*y is rearranged as (a -+ b)|y| + a(s - |y|), so that it keeps its
// relative accuracy however large a*s and b*y are; a near b is exactly where
// both are large and nearly cancel.  `k1` is K1(a*s) when the caller already
// has it (it is used where it is a normal double), or a negative value.
double log_density_valid(const QEL& q, double x, double k1 = -1.0);

// The log of the density for the logpdf method: log(pdf_at) where the
// density is a normal double, the log-space evaluation elsewhere; NaN for
// every x when the parameters are invalid.
double logpdf_at(const QEL& q, double x);

// The same for the standardised variable (X - loc) / scale at y.
double log_standard_density(const QEL& q, double y, double k1 = -1.0);

}  // namespace qel
