#pragma once
// The record behind every Python QEL object: one parameter set, the tails
// of a valid set (built by the first call that needs them), and the
// normal-score map's spline (built by the map's first call).  Each part is
// complete when it is created: the parameters at construction, the tails
// from the parameters alone, the spline from the parameters and the tails.

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "../parameters/parameters.hpp"
#include "tails.hpp"

namespace qel {

class CubicSpline;

struct QEL {
    // Validates nothing and prints nothing: a set outside the family is
    // kept as it is, and the kernels answer for it (parameters.hpp).
    QEL(double a, double b, double loc, double scale, std::size_t spline_points);
    ~QEL();

    QEL(const QEL&) = delete;
    QEL& operator=(const QEL&) = delete;

    const Parameters params;
    const std::size_t spline_points;  // knots of the normal-score spline
    // Empty until the map's first successful call builds it; never emptied
    // again.
    std::unique_ptr<CubicSpline> spline;

    // The tails of a valid set (the grid, the median and the tail table's
    // layout, functions of the shape alone), built by the first caller;
    // safe to call from any number of threads at once.
    const Tails& tails() const;

private:
    mutable std::mutex tails_mutex_;
    mutable std::unique_ptr<const Tails> tails_;
    mutable std::atomic<const Tails*> tails_ready_{nullptr};
};

}  // namespace qel
