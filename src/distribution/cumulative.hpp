#pragma once

namespace qel {

struct QEL;
struct Tails;

// P(Y <= y) and P(Y > y) on the standardised variable of a valid record,
// each from the tail on its own side of the median.
// By the grid method; standard_cdf_checked throws the quadrature's domain
// error for NaN y, as cdf_at does for NaN x.
double standard_cdf(const Tails& t, double y);
double standard_cdf_checked(const Tails& t, double y);
double standard_sf(const Tails& t, double y);
double standard_logcdf(const Tails& t, double y);
double standard_logsf(const Tails& t, double y);

// P(Y <= y) of a valid record through the tail methods' one evaluator: the
// double that cdf_at gives at the x that standardises to y.
double standard_cdf_at(const QEL& q, double y);

// The cumulative distribution P(X <= x).  For valid parameters the lower
// tail below the median and one minus the upper tail from it on, so that a
// small probability is always a tail of its own, never a difference of
// numbers near 1: within 5e-13 of itself wherever it is a normal double, 0
// only where it underflows.  Throws the quadrature's domain error for NaN
// x.  For other parameters NaN, but for the errors of
// parameters/outside_family.hpp.  Safe to call from any number of threads
// at once.
double cdf_at(const QEL& q, double x);

// P(X > x), log P(X <= x) and log P(X > x), for valid parameters, each from
// the tail on its own side; NaN for NaN x, and for every x when the
// parameters are invalid.
double sf_at(const QEL& q, double x);
double logcdf_at(const QEL& q, double x);
double logsf_at(const QEL& q, double x);

// The same by the grid method alone: what the four above give at a point
// their shape's tail table does not hold (tail_blocks.hpp), and everywhere
// for a shape without one.
double grid_cdf_at(const QEL& q, double x);
double grid_sf_at(const QEL& q, double x);
double grid_logcdf_at(const QEL& q, double x);
double grid_logsf_at(const QEL& q, double x);

}  // namespace qel
