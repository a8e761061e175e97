#include "object_protocol.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "../arrays/strided_values.hpp"
#include "../distribution/quantiles.hpp"
#include "../map/normal_spline.hpp"
#include "../spline/cubic_spline.hpp"

namespace py = pybind11;

namespace qel::bindings {
namespace {

constexpr std::size_t state_size = 6;

// A knot's value must be its quantile to this fraction of
// max(|x - loc|, scale): the quantile's own accuracy is 1e-12 of that, so
// the same build on another machine or thread count passes, while the knots
// of another parameter set do not.
constexpr double knot_tolerance = 1e-9;

std::string type_name(py::handle item) { return std::string(py::str(py::type::of(item).attr("__name__"))); }

// A float, or an int that a double holds (as a constructor argument would
// be taken); bool, other types and ints beyond the double range are
// TypeErrors.  Any value a double holds is a state qel writes.
double float_field(const py::tuple& state, std::size_t i, const char* name) {
    const py::handle item = state[i];
    if (py::isinstance<py::bool_>(item) || (!py::isinstance<py::float_>(item) && !py::isinstance<py::int_>(item))) {
        throw py::type_error(std::string("QEL state: ") + name + " must be a float, not " + type_name(item));
    }
    const double value = PyFloat_AsDouble(item.ptr());
    if (value == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error(std::string("QEL state: ") + name +
                             " must be a float; this int is out of the double range");
    }
    return value;
}

// A non-negative int that fits the count's 64 bits.
std::size_t count_field(const py::tuple& state, std::size_t i) {
    const py::handle item = state[i];
    if (!py::isinstance<py::int_>(item) || py::isinstance<py::bool_>(item)) {
        throw py::type_error("QEL state: spline_points must be an int, not " + type_name(item));
    }
    if (item.cast<py::int_>() < py::int_(0)) {
        throw py::value_error("QEL state: spline_points must not be negative");
    }
    const unsigned long long value = PyLong_AsUnsignedLongLong(item.ptr());
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        throw py::type_error("QEL state: spline_points must be an int of at most 64 bits (below 2**64)");
    }
    return static_cast<std::size_t>(value);
}

// The knot values of a state: None, or a one-dimensional float64 array of
// spline_points finite, non-decreasing values (at least two), copied out.
std::optional<std::vector<double>> knot_field(const py::tuple& state, std::size_t i, std::size_t spline_points) {
    const py::handle item = state[i];
    if (item.is_none()) {
        return std::nullopt;
    }
    if (!py::isinstance<py::array>(item)) {
        throw py::type_error("QEL state: knots must be None or a NumPy array, not " + type_name(item));
    }
    const auto array = py::reinterpret_borrow<py::array>(item);
    if (!array.dtype().equal(py::dtype::of<double>()) || array.ndim() != 1) {
        throw py::type_error("QEL state: knots must be a one-dimensional float64 array");
    }
    const auto count = static_cast<std::size_t>(array.shape(0));
    if (count != spline_points) {
        throw py::value_error("QEL state: knots must hold spline_points (" + std::to_string(spline_points) +
                              ") values, got " + std::to_string(count));
    }
    if (count < 2) {
        throw py::value_error("QEL state: knots given for spline_points = " + std::to_string(count) +
                              "; the normal-score map needs at least 2 points, and no such spline is ever built");
    }
    // Through the strided view: the array may be strided or, coming out of
    // a pickle's buffer, misaligned.
    const StridedValues values{reinterpret_cast<const char*>(array.data()), array.strides(0)};
    std::vector<double> knots = to_vector(values, array.shape(0));
    for (std::size_t k = 0; k < count; ++k) {
        if (!std::isfinite(knots[k])) {
            throw py::value_error("QEL state: knot " + std::to_string(k) + " is not finite");
        }
        if (k > 0 && !(knots[k - 1] <= knots[k])) {
            throw py::value_error("QEL state: knots must be non-decreasing; knot " + std::to_string(k) +
                                  " is below knot " + std::to_string(k - 1));
        }
    }
    return knots;
}

// The first and last knots, and those a quarter, half and three quarters
// along, against the quantiles they stand for: five quantile searches, some
// tens of microseconds, against the full build's spline_points.
void check_knots_match(const QEL& q, const std::vector<double>& knots) {
    if (!q.params.valid) {
        throw py::value_error("QEL state: knots given for parameters outside the family, which have no spline");
    }
    const std::size_t n = knots.size();
    const std::size_t last = n - 1;
    for (const std::size_t k : {std::size_t{0}, last / 4, last / 2, last - last / 4, last}) {
        const double p = normal_knot_probability(k, n);
        double x = 0.0;
        try {
            x = ppf_at(q, p);
        } catch (const py::error_already_set&) {
            throw;
        } catch (const std::exception& error) {
            throw py::value_error("QEL state: knots given for parameters whose quantile at knot " +
                                  std::to_string(k) + " fails (" + error.what() + ")");
        }
        const double tolerance = knot_tolerance * std::max(std::fabs(x - q.params.loc), q.params.scale);
        if (!(std::fabs(knots[k] - x) <= tolerance)) {
            throw py::value_error("QEL state: knot " + std::to_string(k) + " (" +
                                  std::string(py::repr(py::float_(knots[k]))) +
                                  ") does not match the parameters, whose quantile there is " +
                                  std::string(py::repr(py::float_(x))));
        }
    }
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
        // Knots that unpickling would refuse (not finite, or decreasing)
        // are left out: the copy builds the same spline on its first call.
        const std::vector<double>& values = q.spline->knot_values();
        const bool sound = std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); }) &&
                           std::is_sorted(values.begin(), values.end());
        if (sound) {
            knots = py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
        }
    }
    return py::make_tuple(q.params.a, q.params.b, q.params.loc, q.params.scale, q.spline_points, knots);
}

py::tuple qel_reduce(const py::object& self) {
    return py::make_tuple(py::module_::import("copyreg").attr("__newobj__"), py::make_tuple(py::type::of(self)),
                          self.attr("__getstate__")());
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
    const std::size_t spline_points = count_field(state, 4);
    const std::optional<std::vector<double>> knots = knot_field(state, 5, spline_points);
    // Quiet: the report line belongs to the user's own construction,
    // QEL(...) (report_line.hpp); a copy, or an object unpickled in a
    // worker or restored with a fitted model, is made on the user's behalf.
    if (!knots) {
        return std::make_unique<QEL>(a, b, loc, scale, spline_points);
    }
    // The knots are checked, and their spline built, on a trial record; only
    // an accepted state makes the object, which then takes the spline over.
    QEL trial(a, b, loc, scale, spline_points);
    check_knots_match(trial, *knots);
    install_normal_spline(trial, *knots);
    auto q = std::make_unique<QEL>(a, b, loc, scale, spline_points);
    q->spline = std::move(trial.spline);
    return q;
}

void raise_pending_signals() {
    if (PyErr_CheckSignals() != 0) {
        throw py::error_already_set();
    }
}

}  // namespace qel::bindings
