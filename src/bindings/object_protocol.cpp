#include "object_protocol.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "../map/normal_spline.hpp"
#include "../spline/cubic_spline.hpp"
#include "../arrays/strided_values.hpp"

namespace py = pybind11;

namespace qel::bindings {
namespace {

constexpr std::size_t state_size = 6;

double float_field(const py::tuple& state, std::size_t i, const char* name) {
    const py::handle item = state[i];
    if (!py::isinstance<py::float_>(item) && !py::isinstance<py::int_>(item)) {
        throw py::type_error(std::string("QEL state: ") + name + " must be a float, not " +
                             std::string(py::str(py::type::of(item).attr("__name__"))));
    }
    return item.cast<double>();
}

}  // namespace

std::string qel_repr(const QEL& q) {
    const auto r = [](double v) { return std::string(py::repr(py::float_(v))); };
    const Parameters& p = q.params;
    return "QEL(a=" + r(p.a) + ", b=" + r(p.b) + ", loc=" + r(p.loc) + ", scale=" + r(p.scale) +
           ", spline_points=" + std::to_string(q.spline_points) + ")";
}

py::tuple qel_getstate(const QEL& q) {
    py::object knots = py::none();
    if (q.spline) {
        const std::vector<double>& values = q.spline->knot_values();
        knots = py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
    }
    return py::make_tuple(q.params.a, q.params.b, q.params.loc, q.params.scale, q.spline_points, knots);
}

std::unique_ptr<QEL> qel_setstate(const py::tuple& state) {
    if (state.size() != state_size) {
        throw py::value_error("QEL state must be a tuple of 6 items (a, b, loc, scale, spline_points, knots), got " +
                              std::to_string(state.size()));
    }
    const double a = float_field(state, 0, "a");
    const double b = float_field(state, 1, "b");
    const double loc = float_field(state, 2, "loc");
    const double scale = float_field(state, 3, "scale");
    const py::handle points = state[4];
    if (!py::isinstance<py::int_>(points) || py::isinstance<py::bool_>(points)) {
        throw py::type_error("QEL state: spline_points must be an int");
    }
    if (points.cast<py::int_>() < py::int_(0)) {
        throw py::value_error("QEL state: spline_points must not be negative");
    }
    const auto spline_points = points.cast<std::size_t>();

    std::vector<double> knots;
    const py::handle knot_object = state[5];
    const bool has_knots = !knot_object.is_none();
    if (has_knots) {
        if (!py::isinstance<py::array>(knot_object)) {
            throw py::type_error("QEL state: knots must be None or a NumPy array");
        }
        const auto array = py::reinterpret_borrow<py::array>(knot_object);
        if (!array.dtype().equal(py::dtype::of<double>()) || array.ndim() != 1) {
            throw py::type_error("QEL state: knots must be a one-dimensional float64 array");
        }
        if (static_cast<std::size_t>(array.shape(0)) != spline_points) {
            throw py::value_error("QEL state: knots must hold spline_points (" + std::to_string(spline_points) +
                                  ") values, got " + std::to_string(array.shape(0)));
        }
        const StridedValues values{reinterpret_cast<const char*>(array.data()), array.strides(0)};
        knots = to_vector(values, array.shape(0));
    }

    auto q = std::make_unique<QEL>(a, b, loc, scale, spline_points);
    if (has_knots) {
        install_normal_spline(*q, knots);
    }
    return q;
}

void raise_pending_signals() {
    if (PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
}

}  // namespace qel::bindings
