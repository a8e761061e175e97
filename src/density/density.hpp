#pragma once

namespace qel {

struct Parameters;
struct StandardShape;

// The density of a valid shape, and its log, at x for the distribution
// placed at loc and scale (inv_scale = 1 / scale, log_scale = log scale):
// taken at the exact (x - loc) / scale, its rounding carried to first order.
double placed_pdf(const StandardShape& k, double x, double loc, double scale, double inv_scale);
double placed_logpdf(const StandardShape& k, double x, double loc, double scale, double inv_scale, double log_scale);

// The normal-inverse Gaussian density at x.  For valid parameters the
// standardised density divided by the scale, accurate wherever it is a
// normal double; otherwise the plain product a K1(a s) exp(gamma) exp(b y) /
// (pi s scale), which throws the Bessel function's domain error for a <= 0
// and its overflow error where K1 exceeds the largest double, and is NaN
// where a factor is.  Safe to call from any number of threads at once.
double pdf_at(const Parameters& p, double x);

// log of the density for valid parameters, finite for every finite x; NaN
// for every x otherwise.
double logpdf_at(const Parameters& p, double x);

}  // namespace qel
