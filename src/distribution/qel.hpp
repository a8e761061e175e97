#pragma once
// The record behind every Python QEL object: one parameter set of the
// normal-inverse Gaussian distribution, the constants derived from it, the
// quadrature engine that parameters outside the family are integrated with,
// the tails of a valid set (built on first use), and the slot for the
// normal-score spline built on first use.

#include <cstddef>
#include <memory>
#include <atomic>
#include <mutex>

#include <boost/math/quadrature/tanh_sinh.hpp>

#include "standard_shape.hpp"
#include "tails.hpp"

namespace qel {

class CubicSpline;

// a > 0, |b| < a, 0 < scale, all finite: a proper distribution.
bool valid_parameters(double a, double b, double loc, double scale);

struct QEL {
    // Prints one report line to standard output unless `report` is false
    // (records built on a caller's behalf, many to a call, stay quiet).
    // Validates nothing: the kernels show what out-of-range parameters lead
    // to.
    QEL(double a, double b, double loc, double scale, std::size_t spline_points, bool report = true);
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
    const bool valid;  // valid_parameters(a, b, loc, scale)
    const StandardShape shape;  // meaningful when valid
    const double log_scale;
    std::unique_ptr<CubicSpline> spline;
    bool spline_ready = false;

    // The tails of a valid set, built by the first caller; safe to call
    // from any number of threads at once.
    const Tails& tails() const;

private:
    mutable std::mutex tails_mutex_;
    mutable std::unique_ptr<const Tails> tails_;
    mutable std::atomic<const Tails*> tails_ready_{nullptr};
};

}  // namespace qel
