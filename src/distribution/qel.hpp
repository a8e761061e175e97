#pragma once
// The record behind every Python QEL object: one parameter set of the
// normal-inverse Gaussian distribution, the constants derived from it, the
// quadrature engine its cumulative distribution integrates with, and the slot
// for the normal-score spline built on first use.

#include <cstddef>
#include <memory>

#include <boost/math/quadrature/tanh_sinh.hpp>

#include "tail_layout.hpp"

namespace qel {

class CubicSpline;

struct QEL {
    // Prints one report line to standard output.  Validates nothing: the
    // kernels show what out-of-range parameters lead to.
    QEL(double a, double b, double loc, double scale, std::size_t spline_points);
    ~QEL();

    QEL(const QEL&) = delete;
    QEL& operator=(const QEL&) = delete;

    const double a;      // tail heaviness (alpha)
    const double b;      // asymmetry (beta)
    const double loc;
    const double scale;
    const std::size_t spline_points;  // knots of the normal-score spline
    const double exp_gamma;  // exp(sqrt(a*a - b*b))
    const double inv_scale;  // 1 / scale
    // The default engine, shared by every thread that integrates the
    // density; its tables are built to full depth before first use (see
    // quadrature_engine.hpp) and shared with every other object.
    const boost::math::quadrature::tanh_sinh<double> integrator;
    // Cut-offs, switch point and anchor ladder of the cumulative
    // distribution, worked out from the fields above.
    const TailLayout tails;
    std::unique_ptr<CubicSpline> spline;
    bool spline_ready = false;
};

}  // namespace qel
