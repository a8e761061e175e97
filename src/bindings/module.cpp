// The Python face of the module: one class, QEL, with its constructor, its
// element-wise methods (one per row of the method table) and the rest.

#include <cstddef>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../distribution/qel.hpp"
#include "../distribution/quantiles.hpp"
#include "../methods/method_table.hpp"
#include "../methods/on_record.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../parallel/interruption.hpp"
#include "../parameters/moments.hpp"
#include "docstrings.hpp"
#include "elementwise.hpp"
#include "fit_summary.hpp"
#include "multivariate.hpp"
#include "object_protocol.hpp"
#include "per_element.hpp"
#include "report_line.hpp"
#include "risk.hpp"
#include "statistics.hpp"
#include "thread_setting.hpp"

namespace py = pybind11;

namespace {

// Each of QEL's element-wise methods is a frame around the core's entry
// point of its row in the method table (methods/method_table.hpp), which
// chooses the method's path; the frame only converts.

// The four original methods: one-dimensional arrays only.
template <qel::Method m>
py::array_t<double> original(qel::QEL& q, qel::Float64Argument x) {
    return qel::apply_elementwise(x.array, [&q](std::int64_t n, const qel::StridedValues& in, double* out) {
        qel::evaluate_on_record(m, q, n, in, out);
    });
}

// The methods added beside them: scalars and any shape.
template <qel::Method m>
py::object shaped(qel::QEL& q, py::object x) {
    return qel::apply_shaped(x, [&q](std::int64_t n, const qel::StridedValues& in, double* out) {
        qel::evaluate_on_record(m, q, n, in, out);
    });
}

// A property's getter named as the property, which Python's "property 'a'
// of 'QEL' object has no setter" takes its name from (pybind11 leaves it
// unnamed).
template <typename Getter>
py::cpp_function named_getter(const char* name, Getter getter) {
    return py::cpp_function(getter, py::name(name));
}

}  // namespace

PYBIND11_MODULE(qel, m) {
    // Before anything starts the OpenMP runtime, which reads the variable.
    qel::bindings::warn_of_malformed_thread_setting();
    if (const char* refusal = qel::forced_loop_build_refusal()) {
        throw py::import_error(refusal);
    }
    m.doc() =
        "Module that implements the QEL distribution with two PPF functions: Additionally, "
        "qel_values_from_normal_values(x) computes qel.ppf(norm.cdf(x)) to map normal variables to QEL.";

    py::class_<qel::QEL> cls(m, "QEL");
    cls.def(py::init([](double a, double b, double loc, double scale, std::size_t spline_points) {
                 auto q = std::make_unique<qel::QEL>(a, b, loc, scale, spline_points);
                 // Once the record exists: a construction that fails prints nothing.
                 qel::bindings::report_construction();
                 return q;
             }),
             py::arg("a") = 1.5, py::arg("b") = 0.5,
             py::arg("loc") = 0.0, py::arg("scale") = 1.0, py::arg("spline_points") = 200);
    // The element-wise methods, the originals first.
#define QEL_DEF_ORIGINAL(name, argument, on_qel, drop_in, path, kernel, summary) \
    QEL_IF_ORIGINAL_##on_qel(cls.def(#name, &original<qel::Method::name>, qel::docstrings::name);)
#define QEL_DEF_SHAPED(name, argument, on_qel, drop_in, path, kernel, summary) \
    QEL_IF_SHAPED_##on_qel(cls.def(#name, &shaped<qel::Method::name>, py::arg(#argument), qel::docstrings::name);)
    QEL_METHODS(QEL_DEF_ORIGINAL)
    QEL_METHODS(QEL_DEF_SHAPED)
#undef QEL_DEF_ORIGINAL
#undef QEL_DEF_SHAPED
    cls        .def_property_readonly("a", named_getter("a", [](const qel::QEL& q) { return q.params.a; }),
                               "Tail heaviness (alpha).")
        .def_property_readonly("b", named_getter("b", [](const qel::QEL& q) { return q.params.b; }),
                               "Asymmetry (beta).")
        .def_property_readonly("loc", named_getter("loc", [](const qel::QEL& q) { return q.params.loc; }),
                               "Location.")
        .def_property_readonly("scale", named_getter("scale", [](const qel::QEL& q) { return q.params.scale; }),
                               "Scale.")
        .def_property_readonly("spline_points",
                               named_getter("spline_points", [](const qel::QEL& q) { return q.spline_points; }),
                               "Knots of the normal-score spline.")
        .def("mean", [](const qel::QEL& q) { return qel::moments_of(q.params).mean; }, qel::docstrings::mean)
        .def("var", [](const qel::QEL& q) { return qel::moments_of(q.params).variance; }, qel::docstrings::var)
        .def("std", [](const qel::QEL& q) { return qel::moments_of(q.params).deviation; },
             qel::docstrings::std)
        .def("median", &qel::median_of, qel::docstrings::median)
        .def("stats", &qel::bindings::stats, py::arg("moments") = "mv", qel::docstrings::stats)
        .def("rvs", &qel::bindings::rvs, py::arg("size"), py::arg("random_state") = py::none(),
             qel::docstrings::rvs)
        .def_static("fit", &qel::bindings::fit, py::arg("data"), py::kw_only(), py::arg("floc") = py::none(),
                    py::arg("fscale") = py::none(), qel::docstrings::fit)
        .def("partial_moment", &qel::bindings::partial_moment, py::arg("n"), py::arg("z"),
             qel::docstrings::partial_moment)
        .def("expected_shortfall", &qel::bindings::expected_shortfall, py::arg("q"),
             qel::docstrings::expected_shortfall)
        .def_static("_evaluate", &qel::bindings::evaluate, qel::docstrings::private_evaluate)
        .def_static(
            "_quiet",
            [](double a, double b, double loc, double scale, std::size_t spline_points) {
                return std::make_unique<qel::QEL>(a, b, loc, scale, spline_points);
            },
            py::arg("a"), py::arg("b"), py::arg("loc") = 0.0, py::arg("scale") = 1.0, py::arg("spline_points") = 200,
            qel::docstrings::private_quiet)
        .def_static("_fit_start", &qel::bindings::fit_start_of, py::arg("data"), qel::docstrings::private_fit_start)
        .def_static("_log_likelihood", &qel::bindings::scaled_log_likelihood, py::arg("x"), py::arg("variance"),
                    py::arg("a"), py::arg("b"), py::arg("loc"), py::arg("scale"),
                    qel::docstrings::private_log_likelihood)
        .def_static("_methods", &qel::bindings::method_rows, qel::docstrings::private_methods)
        .def_static("_sample", &qel::bindings::sample, qel::docstrings::private_sample)
        .def("__repr__", &qel::bindings::qel_repr)
        .def(py::pickle(&qel::bindings::qel_getstate, &qel::bindings::qel_setstate))
        .def("__reduce__", &qel::bindings::qel_reduce);
    qel::bindings::register_fit_summary(cls);
    qel::bindings::register_multivariate(cls);

    // Ctrl-C reaches long loops between their blocks of work.
    qel::set_interrupt_check(&qel::bindings::raise_pending_signals);
}
