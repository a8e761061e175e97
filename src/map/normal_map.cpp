#include "normal_map.hpp"

#include <cmath>
#include <limits>

#include "../distribution/quantiles.hpp"
#include "../tails/normal_limit.hpp"

namespace qel {
namespace {

// What a record without a spline (outside the family) reads: one interval
// of NaN, whose ends no value lies between, so that every value goes to
// beyond_knots, which gives NaN.
CubicSpline::View no_spline() {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    static const double none[4] = {nan, nan, nan, nan};
    return CubicSpline::View{none, none, none, none, none, none, nan, nan, nan, nan, nan, 0.0, 0};
}

}  // namespace

NormalMap::NormalMap(const QEL& q)
    : q_(&q), spline_(q.spline ? q.spline->view() : no_spline()), knots_(normal_knots(q.spline_points)) {
    for (int l = 0; l < lanes; ++l) {
        last_[l] = static_cast<std::int32_t>(spline_.last_interval);
    }
}

double NormalMap::beyond_knots(double v) const {
    if (!q_->params.valid || std::isnan(v)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The smaller tail's own log: log Phi(v) below the knots, log Phi(-v) =
    // log(1 - Phi(v)) above them, each as small as it gets.
    const bool upper = v > 0.0;
    return quantile_of_log_tail(*q_, log_standard_normal_below(upper ? -v : v), upper);
}

}  // namespace qel
