#include "moments.hpp"

#include <cmath>
#include <limits>

#include "parameters.hpp"

namespace qel {

Moments moments_of(const Parameters& p) { return moments_of(p, p.loc, p.scale); }

Moments moments_of(const Parameters& p, double loc, double scale) {
    if (!p.valid) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan};
    }
    // In the ratios a / gamma and b / a, which are ordinary numbers for any
    // valid a: gamma^3 and a^2 leave the double range long before the
    // moments do (a = 1e-200 or 1e155).
    const double gamma = p.shape.gamma;
    const double rho = p.b / p.a;
    // The shape's deviation lies within about 1e-155..1e166 for every valid
    // shape, so scale times it overflows only where the deviation does.
    const double deviation = scale * p.shape.deviation;
    // b / gamma underflows for a tiny b against a large gamma where scale
    // times it does not.
    const double ratio = p.shape.centre;
    const double shift = std::fabs(ratio) < std::numeric_limits<double>::min() ? scale * p.b / gamma : scale * ratio;
    return {
        loc + shift,
        deviation * deviation,
        deviation,
        3.0 * rho / std::sqrt(gamma),
        3.0 * (1.0 + 4.0 * rho * rho) / gamma,
    };
}

}  // namespace qel
