#pragma once

namespace qel {

struct QEL;

// The normal-inverse Gaussian density at x.  Throws the Bessel function's
// domain error for a <= 0 and its overflow error where K1 exceeds the largest
// double; safe to call from any number of threads at once.
double pdf_at(const QEL& q, double x);

// The density of the standardised variable (X - loc) / scale at y, for valid
// parameters: pdf_at without the location and scale, so that integrals over
// y keep the resolution of y even where loc is large against the scale.
double standard_pdf_at(const QEL& q, double y);

}  // namespace qel
