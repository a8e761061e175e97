#pragma once
// The lower partial moments E[X^n; X <= x] of a valid parameter set, for
// every order n >= 0.
//
// They are integrals of (loc + scale y)^n f(y) over the standardised
// variable y, laid on the tail grid of the cumulative distribution.  The
// weight is a polynomial of degree n, which the 10-point rule integrates
// with f on the grid's intervals to rounding for n up to 2; beyond, each
// interval is cut into more pieces as n grows.
//
// A moment is formed one of two ways: as the integral up to y, or as the
// whole moment (closed form) less the integral above y.  The first has the
// rounding of E[|X|^n; X <= x] itself; the second that of the whole moment
// and of the part above, which swamp it where the part above is the larger
// (a heavy right tail carries nearly all of the second moment far beyond
// the median).  So the second is taken only from the first knot on where
// the integral of |X|^n above is at most that below, both summed over the
// grid; beyond the grid's last knot, where that knot comes first, it is
// decided point by point.  Beyond the grid's ends the scaled tail integral
// of the weighted density takes over (also up to a point past the last
// knot).  Order 0 is the cumulative distribution's own tails, split at the
// median.  Where the distribution is taken as the normal (a bulk narrower
// than the doubles resolve), so are its partial moments, in closed form.
// Orders from 1 are NaN where a -+ b is below about 5e-299: the tail is then
// Cauchy-like past where the doubles end, and its moments beyond them are
// not negligible.

#include <memory>
#include <vector>

#include "../special/signed_mass.hpp"

namespace qel {

struct QEL;

// Worked out once per call for one order: the integrals of the weighted
// density over the grid's intervals, summed from each end inward.  The
// record must be valid and outlive the table.
class PartialMoments {
public:
    PartialMoments(const QEL& q, int order);
    // The same for the standardised variable, (X - loc) / scale.
    static PartialMoments standardised(const QEL& q, int order);

    // E[X^n; X <= x]: 0 at -inf, the whole moment at +inf, NaN for NaN.
    // From order 1 at the exact (x - loc) / scale, the rounding of y carried
    // to first order (for large a the density moves by about a per unit of
    // y); order 0 is the cumulative distribution at y as it takes it.
    double operator()(double x) const;

    // The same at standardised y, whose rounding error is y_error.
    double below_standardised(double y, double y_error = 0.0) const;

    // The largest order: its work grows with the order (pieces per
    // interval, tail pieces, the cumulants' sums with its square), and the
    // binomial coefficients of higher orders leave the doubles.
    static constexpr int most_order = 1000;

private:
    PartialMoments(const QEL& q, int order, double loc, double scale);
    PartialMoments(const QEL& q, int order, double loc, double scale, int unit_exponent);

    // The value, in X's units, from this table's sums.
    double below_here(double y, double y_error) const;

    double lower_integral(double y) const;
    double upper_integral(double y) const;
    // Past the grid's last knot, where the part above y may still be the
    // larger: decided there by the two parts' magnitudes.
    double past_the_grid(double y) const;
    // The tail beyond y, in X's units when in_x is set (the log keeps a deep
    // tail's moment where its value in units underflows), else in units;
    // with a limit, only up to that distance from y.
    SignedMass beyond(double y, bool upper, bool in_x, double limit) const;
    double normal_below(double y, double y_error) const;
    // The moment's derivative in y, the weighted density, in units or in
    // X's units (through the logs, as beyond's).
    double weighted_density(double y, bool in_x) const;
    SignedMass interval_integral(double lo, double hi) const;

    // The value in units of 2^(n unit_exponent_), back in X's units.
    double in_x_units(double value) const;

    const QEL& q_;
    int order_;
    double loc_;    // X = loc_ + scale_ Y
    double scale_;
    // The integrals are formed for X / 2^unit_exponent_, a power of two of
    // X's size (see unit_exponent_for), so that X's powers neither overflow
    // nor underflow where the moment itself does not.
    int unit_exponent_;
    double unit_loc_;
    double unit_scale_;
    double whole_;  // E[X^n], in units; not finite where it leaves the doubles
    // E[X^n] in X's units: it may be a double where its value in units is
    // not (the units are of X's typical size, not of the n-th root of the
    // moment), and the reverse.
    double whole_in_x_;
    // Pieces each grid interval is cut into for this order.
    int pieces_;
    std::vector<double> below_;  // the integral below each knot, in units
    std::vector<double> above_;  // the integral above each knot, in units
    // From this standardised point on, the whole moment less the part
    // above; +inf where no knot qualifies.
    double upper_from_;
    // The integral of |X|^n (in units) below the last knot.
    double magnitude_below_last_;
    // Where a sum in units has left the doubles (two parts of opposite
    // signs may then meet at infinity): the same table in units of the
    // moment's own size (moment_unit_exponent), which answers where this
    // one gives no finite value.  Its small parts may underflow, but only
    // where the value is far beyond them.
    std::shared_ptr<const PartialMoments> wide_;
};

}  // namespace qel
