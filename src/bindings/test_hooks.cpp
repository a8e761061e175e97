// A test-only module, built when QEL_BUILD_TEST_HOOKS is on and never part of
// `qel` itself: it exposes the spline so that its construction and evaluation
// can be checked on data of the tests' own choosing, and shows whether and
// which spline a QEL object holds.

#include <cstdint>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "../distribution/qel.hpp"
#include "../spline/cubic_spline.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_qel_test_hooks, m) {
    py::class_<qel::CubicSpline>(m, "CubicSpline")
        .def(py::init<py::array_t<double>, py::array_t<double>>(), py::arg("x"), py::arg("y"))
        .def("evaluate", &qel::CubicSpline::evaluate, py::arg("u"));
    // QEL is registered globally by `qel`, so its objects convert here.
    m.def("spline_ready", [](const qel::QEL& q) { return q.spline_ready; });
    m.def("spline_address", [](const qel::QEL& q) { return reinterpret_cast<std::uintptr_t>(q.spline.get()); });
}
