/*
 * Gives mean, variance, skewness and excess kurtosis in closed form, or four NaNs for invalid
 * parameters.
 */
#include "moments.hpp"

#include <cmath>
#include <limits>

#include "qel.hpp"

namespace qel {

Moments moments_of(const QEL& q) {
    if (!q.valid) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan};
    }
    const double gamma = q.shape.gamma;
    // For a = 5, b = 3, gamma = 4, the skewness is 9 / (5 * 2) = 0.9.
    return {
        q.loc + q.scale * (q.b / gamma),
        q.scale * q.scale * (q.a * q.a / (gamma * gamma * gamma)),
        3.0 * q.b / (q.a * std::sqrt(gamma)),
        3.0 * (1.0 + 4.0 * q.b * q.b / (q.a * q.a)) / gamma,
    };
}

}  // namespace qel
