#pragma once

#include <cmath>

namespace qel {

// Beyond this |y| the correction 1/(2|y|) of sqrt(1 + y^2) to |y| is below
// half a unit of |y|; y^2 itself overflows from 1.3e154 on.
constexpr double unit_hypot_is_abs_beyond = 1e8;

// sqrt(1 + y^2) in doubles for any y.
inline double unit_hypot(double y) {
    const double abs_y = std::fabs(y);
    return abs_y > unit_hypot_is_abs_beyond ? abs_y : std::sqrt(1.0 + y * y);
}

}  // namespace qel
