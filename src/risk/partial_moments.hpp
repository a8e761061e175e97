#pragma once
// The lower partial moments E[X^n; X <= x] of a valid parameter set, for
// n = 0, 1, 2.
//
// They are integrals of (loc + scale y)^n f(y) over the standardised
// variable y, laid on the tail grid of the cumulative distribution: the
// weight is a polynomial of degree 2 at most, which the 10-point rule
// integrates on the grid's intervals as well as it does f alone.  Below
// the median a moment is the integral up to y itself; from the median on
// it is the whole moment (closed form) less the integral above y, so that
// in either tail the part integrated is the small one.  Beyond the grid's
// ends the scaled tail integral's moments take over.  Order 0 is the
// cumulative distribution's own tails.  Where the distribution is taken as
// the normal (a bulk narrower than the doubles resolve), so are its partial
// moments, in closed form.  Orders 1 and 2 are NaN where a -+ b is below
// about 5e-299: the tail is then Cauchy-like past where the doubles end,
// and its moments beyond them are not negligible.

#include <vector>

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
    double operator()(double x) const;

    // The same at standardised y = (x - loc) / scale.
    double below_standardised(double y) const;

private:
    double lower_integral(double y) const;
    double upper_integral(double y) const;
    // In X's units when in_x is set (the log keeps a deep tail's moment
    // where its value in units underflows), else in units.
    double beyond(double y, bool upper, bool in_x) const;
    double normal_below(double y) const;
    double interval_integral(double lo, double hi) const;

    PartialMoments(const QEL& q, int order, double loc, double scale);

    // The value in units of 2^(n unit_exponent_), back in X's units.
    double in_x_units(double value) const;

    const QEL& q_;
    int order_;
    double loc_;    // X = loc_ + scale_ Y
    double scale_;
    // The integrals are formed for X / 2^unit_exponent_, the power of two
    // just above the larger of |loc| and scale: loc and scale are then
    // below 1 in size, so that X in units does not overflow where y does
    // not, and their squares neither overflow nor underflow where the
    // moment itself does not.
    int unit_exponent_;
    double unit_loc_;
    double unit_scale_;
    double whole_;               // E[X^n], in units
    std::vector<double> below_;  // the integral below each knot, in units
    std::vector<double> above_;  // the integral above each knot, in units
};

}  // namespace qel
