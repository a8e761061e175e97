// The Python face of the module: one class, QEL, with its constructor and
// the element-wise array methods.

#include <cmath>
#include <cstddef>
#include <type_traits>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "../density/density.hpp"
#include "../density/density_blocks.hpp"
#include "../distribution/cumulative.hpp"
#include "../distribution/qel.hpp"
#include "../distribution/quantiles.hpp"
#include "../map/normal_map.hpp"
#include "../map/normal_spline.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../parallel/interruption.hpp"
#include "../parameters/moments.hpp"
#include "../spline/cubic_spline.hpp"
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

// Each method is a frame around one scalar kernel: of the parameters
// alone, or of the record, whose tails the kernel may need.
// Which kernels the density's batch path serves, by specialisation: a
// comparison of two functions' addresses is not a constant expression in
// every build (the sanitized one among them).
template <auto kernel>
constexpr bool has_batch_path = false;
template <>
constexpr bool has_batch_path<&qel::pdf_at> = true;
template <>
constexpr bool has_batch_path<&qel::logpdf_at> = true;
template <auto kernel>
constexpr bool is_log_density = false;
template <>
constexpr bool is_log_density<&qel::logpdf_at> = true;

// The tail methods' batch path (on a shape with a table), by the same
// specialisation: which tail the method asks, and whether its log.
struct TailMethod {
    bool lower;
    bool log;
};
template <auto kernel>
constexpr const TailMethod* tail_method = nullptr;
inline constexpr TailMethod cdf_method{true, false};
inline constexpr TailMethod sf_method{false, false};
inline constexpr TailMethod logcdf_method{true, true};
inline constexpr TailMethod logsf_method{false, true};
template <>
constexpr const TailMethod* tail_method<&qel::cdf_at> = &cdf_method;
template <>
constexpr const TailMethod* tail_method<&qel::sf_at> = &sf_method;
template <>
constexpr const TailMethod* tail_method<&qel::logcdf_at> = &logcdf_method;
template <>
constexpr const TailMethod* tail_method<&qel::logsf_at> = &logsf_method;

template <auto kernel>
auto kernel_on(const qel::QEL& q, std::int64_t) {
    if constexpr (has_batch_path<kernel>) {
        // The density's batch path, a block of elements at a time.
        return qel::DensityBlocks<is_log_density<kernel>>(q.params);
    } else if constexpr (tail_method<kernel> != nullptr) {
        return qel::TailBlocks<tail_method<kernel>->lower, tail_method<kernel>->log>(q);
    } else if constexpr (std::is_invocable_v<decltype(kernel), const qel::Parameters&, double>) {
        return [&p = q.params](double v) QEL_INLINE_BODY { return kernel(p, v); };
    } else {
        return [&q](double v) QEL_INLINE_BODY { return kernel(q, v); };
    }
}

// The four original methods: one-dimensional arrays only.
template <auto kernel>
py::array_t<double> elementwise(const qel::QEL& q, py::array_t<double> x) {
    return qel::apply_elementwise(x, [&q](std::int64_t count) { return kernel_on<kernel>(q, count); });
}

// The methods added beside them: scalars and any shape.
template <auto kernel>
py::object shaped(const qel::QEL& q, py::object x) {
    return qel::apply_shaped(x, [&q](std::int64_t count) { return kernel_on<kernel>(q, count); });
}

// The spline is built on the first call, on the calling thread (whose GIL
// keeps two calls from building at once), after the input has passed its
// checks: an empty array builds it, a two-dimensional one does not.  A set
// outside the family never has one (map/normal_spline.hpp).
py::array_t<double> qel_values_from_normal_values(qel::QEL& q, py::array_t<double> v) {
    return qel::apply_elementwise(v, [&q](std::int64_t) {
        if (!q.spline) {
            qel::build_normal_spline(q);
        }
        return qel::NormalMap(q);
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
             py::arg("loc") = 0.0, py::arg("scale") = 1.0, py::arg("spline_points") = 200)
        .def("pdf", &elementwise<qel::pdf_at>, "Compute the QEL pdf for each element in the provided 1-D NumPy array")
        .def("cdf", &elementwise<qel::cdf_at>, "Compute the QEL cdf for each element in the provided 1-D NumPy array")
        .def("ppf", &elementwise<qel::ppf_at>,
             "Compute the QEL ppf (inverse cdf) for each element in the provided 1-D NumPy array using a cubic "
             "spline approximation")
        .def("qel_values_from_normal_values", &qel_values_from_normal_values,
             "Given an array of values from a normal variable, map them to QEL quantiles via y = "
             "qel.ppf(norm.cdf(x)).")
        .def("logpdf", &shaped<qel::logpdf_at>, py::arg("x"), qel::docstrings::logpdf)
        .def("sf", &shaped<qel::sf_at>, py::arg("x"), qel::docstrings::sf)
        .def("isf", &shaped<qel::isf_at>, py::arg("q"), qel::docstrings::isf)
        .def("logcdf", &shaped<qel::logcdf_at>, py::arg("x"), qel::docstrings::logcdf)
        .def("logsf", &shaped<qel::logsf_at>, py::arg("x"), qel::docstrings::logsf)
        .def_property_readonly("a", named_getter("a", [](const qel::QEL& q) { return q.params.a; }),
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
