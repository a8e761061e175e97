// A test-only module, built when QEL_BUILD_TEST_HOOKS is on and never part of
// `qel` itself: it exposes the spline so that its construction and evaluation
// can be checked on data of the tests' own choosing, and shows whether and
// which spline a QEL object holds.

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "../distribution/qel.hpp"
#include "../distribution/scaled_tail.hpp"
#include "../distribution/standard_density.hpp"
#include "../spline/cubic_spline.hpp"
#include <pybind11/stl.h>

namespace py = pybind11;

PYBIND11_MODULE(_qel_test_hooks, m) {
    py::class_<qel::CubicSpline>(m, "CubicSpline")
        .def(py::init<py::array_t<double>, py::array_t<double>>(), py::arg("x"), py::arg("y"))
        .def("evaluate", &qel::CubicSpline::evaluate, py::arg("u"));
    // QEL is registered globally by `qel`, so its objects convert here.
    m.def("spline_ready", [](const qel::QEL& q) { return q.spline_ready; });
    // The tail grid of a valid parameter set: knots, the probabilities
    // below and above them, the normalisation and the median.
    m.def("tail_grid", [](const qel::QEL& q) {
        const qel::Tails& t = q.tails();
        py::dict grid;
        grid["knots"] = t.grid.knots;
        grid["below"] = t.grid.below;
        grid["above"] = t.grid.above;
        grid["inv_total"] = t.grid.inv_total;
        grid["median"] = t.median;
        return grid;
    });
    m.def("log_tail_beyond", [](const qel::QEL& q, double y, bool upper) { return qel::log_tail_beyond(q.shape, y, upper); });
    m.def("log_density", [](const qel::QEL& q, double y, double offset) { return qel::log_standard_density(q.shape, y, offset); }, py::arg("q"), py::arg("y"), py::arg("offset") = 0.0);
    m.def("density", [](const qel::QEL& q, double y, double offset) { return qel::standard_density(q.shape, y, offset); }, py::arg("q"), py::arg("y"), py::arg("offset") = 0.0);
    m.def("log_density_ratio", [](const qel::QEL& q, double y, double to) { return qel::log_density_ratio(q.shape, y, to); });
    m.def("spline_address", [](const qel::QEL& q) { return reinterpret_cast<std::uintptr_t>(q.spline.get()); });
}
