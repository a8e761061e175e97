// A test-only module, built when QEL_BUILD_TEST_HOOKS is on and never part of
// `qel` itself: it exposes the spline so that its construction and evaluation
// can be checked on data of the tests' own choosing, shows whether and which
// spline a QEL object holds, shows the tail grid of a parameter set, and
// runs the fit's climb on an objective of the tests' making.

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../distribution/qel.hpp"
#include "../fitting/nig_fit.hpp"
#include "spline_arrays.hpp"
#include "thread_setting.hpp"

namespace py = pybind11;

PYBIND11_MODULE(_qel_test_hooks, m) {
    // It shares qel's OpenMP runtime and may be imported first.
    qel::bindings::warn_of_malformed_thread_setting();
    py::class_<qel::CubicSpline>(m, "CubicSpline")
        .def(py::init(&qel::bindings::spline_from_arrays), py::arg("x"), py::arg("y"))
        .def("evaluate", &qel::CubicSpline::evaluate, py::arg("u"));
    // QEL is registered globally by `qel`, so its objects convert here.
    m.def("spline_ready", [](const qel::QEL& q) { return q.spline != nullptr; });
    m.def("spline_address", [](const qel::QEL& q) { return reinterpret_cast<std::uintptr_t>(q.spline.get()); });
    // The tail grid of a valid parameter set: knots, the probabilities
    // below and above them, the normalisation and the median.
    m.def("tail_grid", [](const qel::QEL& q) {
        const qel::Tails& t = q.tails();
        py::dict grid;
        grid["knots"] = t.grid.knots;
        grid["below"] = t.grid.probability_below;
        grid["above"] = t.grid.probability_above;
        grid["inv_total"] = t.grid.inv_total;
        grid["median"] = t.median;
        return grid;
    });
    // The fit's climb on an objective of the test's making: a callable
    // from the point (a list) to (value, gradient, row-major Hessian);
    // returns the point where the climb stopped.
    m.def("maximise", [](py::function objective, std::vector<double> start) {
        const qel::detail::ObjectiveFunction function = [&objective](const std::vector<double>& v,
                                                                     std::vector<double>& g, std::vector<double>& h) {
            const auto result = objective(v).cast<py::tuple>();
            const auto gradient = result[1].cast<std::vector<double>>();
            const auto hessian = result[2].cast<std::vector<double>>();
            if (gradient.size() != g.size() || hessian.size() != h.size()) {
                throw std::invalid_argument("maximise: the gradient or Hessian has the wrong size");
            }
            std::copy(gradient.begin(), gradient.end(), g.begin());
            std::copy(hessian.begin(), hessian.end(), h.begin());
            return result[0].cast<double>();
        };
        return qel::detail::maximise(function, start).v;
    });
}
