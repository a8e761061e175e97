#pragma once
// Tail probabilities for valid parameters, each integrated on its own side so
// that it keeps its relative accuracy as it goes to 0.  The work is done on
// the standardised variable y = (x - loc) / scale, whose density has the
// resolution of y wherever loc lies.

namespace qel {

struct QEL;
struct TailLayout;

// The standardised density integrated over [lo, hi], lo <= hi, given its
// values at both ends.  Where both are below the smallest normal double the
// integral is taken as 0: the engine cannot tell such an integrand from a
// singularity it trimmed, and raises on it.
double standard_integral(const QEL& q, double lo, double hi, double density_lo, double density_hi);

// P(X <= x) and P(X > x), for any x, through the anchor ladder inside the
// cut-offs and the scaled tail integral beyond them.  NaN gives NaN.
double lower_tail_at(const QEL& q, double x);
double upper_tail_at(const QEL& q, double x);
// The same at a standardised y, on a layout that need not be the record's
// own yet.
double lower_tail_in(const QEL& q, const TailLayout& t, double y);
double upper_tail_in(const QEL& q, const TailLayout& t, double y);

// log P(X <= x) and log P(X > x), finite for every finite x: the log of
// the tail where it is an ordinary number, the scaled tail integral where it
// underflows.  NaN gives NaN.
double log_lower_tail_at(const QEL& q, double x);
double log_upper_tail_at(const QEL& q, double x);

// The methods over these, NaN for every x when the parameters are invalid:
// the survival function P(X > x) and the logs of both tails.
double sf_at(const QEL& q, double x);
double logcdf_at(const QEL& q, double x);
double logsf_at(const QEL& q, double x);

// log P(Y > y) (upper) or log P(Y <= y) (lower) for y in that tail beyond
// the bulk, as log f(y) + log of the integral of f(u)/f(y) over the tail:
// both terms are ordinary numbers however deep y lies.
double log_tail_beyond(const QEL& q, double y, bool upper);

}  // namespace qel
