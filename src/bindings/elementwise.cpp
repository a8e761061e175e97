#include "elementwise.hpp"

#include <algorithm>
#include <sstream>
#include <string>

namespace py = pybind11;

namespace qel {
namespace {

using Shape = std::vector<py::ssize_t>;

std::string shape_text(const Shape& shape) {
    std::ostringstream out;
    out << '(';
    for (std::size_t i = 0; i < shape.size(); ++i) {
        // A single dimension gets a trailing comma, as Python prints tuples: (3,) but (2, 3).
        out << shape[i] << (shape.size() == 1 ? "," : i + 1 < shape.size() ? ", " : "");
    }
    out << ')';
    return out.str();
}

py::tuple shape_tuple(const Shape& shape) {
    py::tuple out(shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        out[i] = py::int_(shape[i]);
    }
    return out;
}

Shape shape_of(const py::array& a) { return Shape(a.shape(), a.shape() + a.ndim()); }

// NumPy's rule: aligned at the right, each dimension equal or 1.
Shape broadcast(const std::vector<Shape>& shapes) {
    std::size_t ndim = 0;
    for (const Shape& s : shapes) {
        ndim = std::max(ndim, s.size());
    }
    Shape out(ndim, 1);
    for (const Shape& s : shapes) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            // The offset aligns shapes at the right: (3, 1) with (4,) matches the 4 against the
            // last dimension and gives (3, 4). A dimension still at 1 takes any length, 0
            // included.
            py::ssize_t& d = out[ndim - s.size() + i];
            if (s[i] == d || s[i] == 1) {
                continue;
            }
            if (d != 1) {
                std::string message = "operands could not be broadcast together with shapes";
                for (const Shape& t : shapes) {
                    message += " " + shape_text(t);
                }
                throw py::value_error(message);
            }
            d = s[i];
        }
    }
    return out;
}

constexpr const char* complex_refused = "complex values are not accepted: the distribution is defined for real numbers";
constexpr const char* non_real_refused = "expected real numbers (a number or an array of numbers), got ";

std::string type_name(py::handle h) { return py::str(py::type::handle_of(h).attr("__name__")).cast<std::string>(); }

// The object is deliberately not freed, so no destructor touches Python after the interpreter has
// shut down.
py::object float64_type() {
    // Kept for the life of the process: looked up once, not on every call.
    static const py::object* const type = new py::object(py::module_::import("numpy").attr("float64"));
    return *type;
}

// A plain Python number (np.float64 among them) as a double, without an
// array; false for anything else.
bool plain_number(py::handle h, double& value) {
    PyObject* o = h.ptr();
    if (PyFloat_Check(o)) {
        value = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (PyLong_Check(o)) {
        value = PyLong_AsDouble(o);
        // -1.0 is both the error value and a legitimate result, so the pending error has to be
        // checked too.
        if (value == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();  // too large for a double: NumPy says what it makes of it
            return false;
        }
        return true;
    }
    return false;
}

}  // namespace

BroadcastInputs::BroadcastInputs(std::initializer_list<py::handle> objects, const Shape* target) {
    std::vector<Shape> shapes;
    if (target != nullptr) {
        shapes.push_back(*target);
    }
    std::size_t k = 0;
    for (const py::handle h : objects) {
        if (plain_number(h, scalars_[k])) {
            values_[k] = repeated(scalars_[k]);
            shapes.emplace_back();
        } else if (is_plain_float64_array(h)) {
            auto a = py::reinterpret_borrow<py::array>(h);
            shapes.push_back(shape_of(a));
            arrays_[k] = std::move(a);
        } else {
            auto a = py::array_t<double, py::array::forcecast>::ensure(refuse_non_real(h));
            if (!a) {
                // pybind11 dropped NumPy's error: let NumPy raise it again.
                py::module_::import("numpy").attr("asarray")(h, "float64");
                throw py::type_error("argument cannot be read as float64");
            }
            shapes.push_back(shape_of(a));
            arrays_[k] = std::move(a);
        }
        ++k;
    }
    shape_ = broadcast(shapes);
    if (target != nullptr && shape_ != *target) {
        shapes.erase(shapes.begin());
        throw py::value_error("size " + shape_text(*target) + " does not match the broadcast shape of the parameters " +
                              shape_text(broadcast(shapes)));
    }
    for (const py::ssize_t d : shape_) {
        size_ *= d;
    }
    for (k = 0; k < objects.size(); ++k) {
        if (!arrays_[k]) {
            continue;  // a plain number, repeated
        }
        auto a = py::reinterpret_borrow<py::array_t<double>>(arrays_[k]);
        if (a.size() == 1) {
            values_[k] = {reinterpret_cast<const char*>(a.data()), 0};
            continue;
        }
        if (shape_of(a) != shape_ || (a.ndim() > 1 && !(a.flags() & py::array::c_style))) {
            // Broadcast (or gathered) once into the full shape, in C order.
            const py::module_ np = py::module_::import("numpy");
            a = np.attr("ascontiguousarray")(np.attr("broadcast_to")(a, shape_tuple(shape_)))
                    .cast<py::array_t<double>>();
        }
        values_[k] = {reinterpret_cast<const char*>(a.data()), a.ndim() == 1 ? a.strides(0) : a.itemsize()};
        arrays_[k] = std::move(a);
    }
}

py::object refuse_non_real(py::handle h) {
    PyObject* o = h.ptr();
    if (PyComplex_Check(o)) {
        throw py::type_error(complex_refused);
    }
    if (PyFloat_Check(o) || PyLong_Check(o)) {
        return py::reinterpret_borrow<py::object>(h);
    }
    py::array natural = py::array::ensure(h);
    if (!natural) {
        return py::reinterpret_borrow<py::object>(h);
    }
    switch (natural.dtype().kind()) {
        case 'b':
        case 'i':
        case 'u':
        case 'f':
            return std::move(natural);
        case 'c':
            throw py::type_error(complex_refused);
        case 'O':
            // Python objects: each must be a number (a float, an int, a
            // Decimal, anything with __float__), as NumPy's conversion to
            // float64 reads it; None and strings are not.
            for (const py::handle element : natural.attr("flat")) {
                if (PyComplex_Check(element.ptr())) {
                    throw py::type_error(complex_refused);
                }
                const py::array own = py::array::ensure(element);
                const char kind = own ? own.dtype().kind() : 'V';
                // A NumPy scalar (a date among them) by its own type; any
                // other object by whether it is a number.
                const bool number = kind == 'O' ? PyNumber_Check(element.ptr()) != 0 && !PyUnicode_Check(element.ptr()) &&
                                                      !PyBytes_Check(element.ptr())
                                                : kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f';
                if (!number) {
                    const bool alone = natural.ndim() == 0 && !py::isinstance<py::array>(h);
                    throw py::type_error(std::string(non_real_refused) + (alone ? "a value" : "an element") +
                                         " of type " + type_name(element));
                }
            }
            return std::move(natural);
        default:
            break;
    }
    // Strings, bytes, dates, times and records.
    const std::string what = natural.ndim() == 0 && !py::isinstance<py::array>(h)
                                 ? "a value of type " + type_name(h)
                                 : "an array of dtype " + py::str(natural.dtype()).cast<std::string>();
    throw py::type_error(std::string(non_real_refused) + what);
}

py::object as_result(py::array_t<double> result) {
    if (result.ndim() == 0) {
        return float64_type()(*result.data());
    }
    return std::move(result);
}

}  // namespace qel
