/*
 * One ordered check decides whether four numbers form a distribution: building a record stores its
 * outcome as a flag, while the throwing form words the violation as an error.
 */
#include "parameters.hpp"

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "shape_constants.hpp"

namespace qel {

std::optional<ParameterViolation> find_violation(double a, double b, double loc, double scale) {
    // Negated so that NaN, which fails every comparison, is rejected too.
    if (!(a > 0) || !std::isfinite(a)) {
        return ParameterViolation{"a", "must be positive and finite", a};
    }
    // As a is finite by now, this also rejects an infinite or NaN b; a = 2, b = -2 fails since 2 <
    // 2 is false.
    if (!(std::fabs(b) < a)) {
        return ParameterViolation{"b", "must lie strictly between -a and a", b};
    }
    if (!std::isfinite(loc)) {
        return ParameterViolation{"loc", "must be finite", loc};
    }
    if (!(scale > 0) || !std::isfinite(scale)) {
        return ParameterViolation{"scale", "must be positive and finite", scale};
    }
    return std::nullopt;
}

Parameters make_parameters(double a, double b, double loc, double scale) {
    const bool valid = !find_violation(a, b, loc, scale);
    // The shape's roots and logs need a > 0 and |b| < a, so an invalid set gets zeros instead.
    return {a,
            b,
            loc,
            scale,
            1.0 / scale,
            log_of_scale(scale),
            valid,
            valid ? make_standard_shape(a, b) : StandardShape{}};
}

void require_valid(const Parameters& p, const char* caller) { require_valid(p.a, p.b, p.loc, p.scale, caller); }

void require_valid(double a, double b, double loc, double scale, const char* caller) {
    if (const std::optional<ParameterViolation> violation = find_violation(a, b, loc, scale)) {
        std::ostringstream message;
        // Seventeen significant digits tell any two doubles apart, so a value just past a bound
        // shows as such.
        message.precision(17);
        message << caller << ": " << violation->name << ' ' << violation->requirement << ", got " << violation->value;
        throw std::invalid_argument(message.str());
    }
}

}  // namespace qel
