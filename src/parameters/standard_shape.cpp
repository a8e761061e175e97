#include "standard_shape.hpp"

#include <cmath>

#include "shape_constants.hpp"

namespace qel {

double gamma_of(double a, double b) { return gamma_roots(a, b).gamma(); }

StandardShape make_standard_shape(double a, double b) {
    const ShapeConstantsOf<double> c = shape_constants(a, b);
    const GammaRootsOf<double> r = gamma_roots(a, b);
    // Divided by one root at a time: each quotient is a normal double for
    // every valid shape.
    const double a_over_gamma = a / r.plus / r.minus / r.factor;
    return {c.a,
            c.b,
            c.gamma,
            c.gamma_low,
            c.inv_gamma,
            b / r.plus / r.minus / r.factor,
            a_over_gamma / std::sqrt(r.minus) / std::sqrt(r.plus) / std::sqrt(r.factor),
            c.inv_a,
            c.a_over_pi,
            c.log_a_over_pi,
            c.sqrt_a_over_pi,
            c.half_log_a_minus_log_pi};
}

}  // namespace qel
