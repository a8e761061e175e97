/*
 * Evaluates the log density over an array, using a record that lives only for the call.
 */
#include "parameterised_density.hpp"

#include "../distribution/density.hpp"
#include "../distribution/qel.hpp"
#include "elementwise.hpp"

namespace py = pybind11;

namespace qel::bindings {

py::array_t<double> parameterised_logpdf(py::array_t<double> x, double a, double b, double loc, double scale) {
    // Zero spline points: logpdf_at is the only kernel run here.
    const QEL record(a, b, loc, scale, 0, false);
    return apply_elementwise(x, [&record] { return [&record](double v) { return logpdf_at(record, v); }; });
}

}  // namespace qel::bindings
