#pragma once
// One parameter set of the normal-inverse Gaussian distribution, the
// constants derived from it once, and the one rule that says which sets make
// a proper distribution.  Every kernel takes its parameters from here.

#include <optional>

#include "standard_shape.hpp"

namespace qel {

// The first condition a parameter set breaks, as data: callers word their
// own errors from it.
struct ParameterViolation {
    const char* name;         // "a", "b", "loc" or "scale"
    const char* requirement;  // what it must be, e.g. "must be finite"
    double value;
};

// a > 0 and finite, |b| < a, loc finite, 0 < scale < inf, checked in that
// order; nothing when all hold.
std::optional<ParameterViolation> find_violation(double a, double b, double loc, double scale);

struct Parameters {
    double a;      // tail heaviness (alpha)
    double b;      // asymmetry (beta)
    double loc;
    double scale;
    double inv_scale;  // 1 / scale: infinite for a subnormal scale (see standardised.hpp)
    double log_scale;  // log_of_scale (shape_constants.hpp): NaN outside (0, inf)
    // No violation.  A set with one is kept as it is, and every method
    // answers for it by the one rule of outside_family.hpp.
    bool valid;
    StandardShape shape;  // meaningful when valid
};

// Validates nothing: a set outside the family is kept as it is, with valid
// false (outside_family.hpp says what the methods give for it).
Parameters make_parameters(double a, double b, double loc, double scale);

// Throws std::invalid_argument "<caller>: <name> <requirement>, got <value>"
// for the first violation.
void require_valid(double a, double b, double loc, double scale, const char* caller);
void require_valid(const Parameters& p, const char* caller);

}  // namespace qel
