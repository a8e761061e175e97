#pragma once

namespace qel {

struct QEL;

// The normal-inverse Gaussian density at x.  Throws the Bessel function's
// domain error for a <= 0 and its overflow error where K1 exceeds the largest
// double; safe to call from any number of threads at once.
double pdf_at(const QEL& q, double x);

}  // namespace qel
