/*
 * Gives partial moments and expected shortfall over an array argument, each by handing
 * apply_shaped a kernel that reads strided inputs and writes plain doubles.
 */
#include "risk.hpp"

#include <string>

#include "../risk/partial_moments.hpp"
#include "../risk/risk_methods.hpp"
#include "elementwise.hpp"

namespace py = pybind11;

namespace qel::bindings {

py::object partial_moment(const QEL& q, int n, py::object z) {
    // Checked once, before an element is evaluated; 0 and most_order both pass, while -1 raises
    // ValueError.
    if (n < 0 || n > PartialMoments::most_order) {
        throw py::value_error("partial_moment: n must be an integer from 0 to " +
                              std::to_string(PartialMoments::most_order) + ", got " + std::to_string(n));
    }
    return apply_shaped(z, [&q, n](std::int64_t count, const StridedValues& in, double* out) {
        evaluate_partial_moment(q, n, count, in, out);
    });
}

py::object expected_shortfall(const QEL& q, py::object p) {
    return apply_shaped(p, [&q](std::int64_t count, const StridedValues& in, double* out) {
        evaluate_expected_shortfall(q, count, in, out);
    });
}

}  // namespace qel::bindings
