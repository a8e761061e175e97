/*
 * Turns the two Python arguments of a request for random draws into plain C++ values: a list of
 * lengths and a key of two 64-bit words. The shape side checks each length as an unbounded Python
 * integer before converting it, and then the total size in bytes. The key side reduces the
 * accepted kinds of random state to one NumPy draw of four 32-bit words, which advances a
 * generator the caller passed in.
 */
#include "draw_request.hpp"

#include <limits>
#include <string>

#include <pybind11/numpy.h>

namespace py = pybind11;

namespace qel::bindings {
namespace {

bool is_integer(py::handle h) {
    // Python's bool is a subclass of int, so without this test True would pass as a length of 1 or
    // as a seed.
    if (py::isinstance<py::bool_>(h)) {
        return false;
    }
    return py::isinstance<py::int_>(h) || py::isinstance(h, py::module_::import("numpy").attr("integer"));
}

constexpr const char* size_too_large = ": size is more than an array of float64 can hold, got ";

py::ssize_t length_of(py::handle n, const char* caller) {
    // Through Python's own integer, which holds any length: one beyond
    // long long would otherwise fail pybind11's cast with its own words.
    const py::int_ length = py::int_(py::reinterpret_borrow<py::object>(n));
    if (length < py::int_(0)) {
        throw py::value_error(std::string(caller) + ": size must not be negative, got " +
                              py::repr(n).cast<std::string>());
    }
    if (length > py::int_(std::numeric_limits<py::ssize_t>::max())) {
        throw py::value_error(std::string(caller) + size_too_large + py::repr(n).cast<std::string>());
    }
    return length.cast<py::ssize_t>();
}

// NumPy's bound: the product of the lengths, in bytes, must be a ssize_t.
void require_holdable(const std::vector<py::ssize_t>& shape, py::handle size, const char* caller,
                      py::ssize_t values_per_draw) {
    if (values_per_draw == 0) {
        return;
    }
    py::ssize_t bytes = static_cast<py::ssize_t>(sizeof(double)) * values_per_draw;
    for (const py::ssize_t d : shape) {
        if (d == 0) {
            return;
        }
        // Dividing first keeps the product from overflowing: with a 64-bit ssize_t and one value
        // per draw, d = 2^60 gives a quotient of 7, and 8 > 7 marks the shape as too large with
        // -1.
        if (bytes > std::numeric_limits<py::ssize_t>::max() / d) {
            bytes = -1;
        }
        if (bytes < 0) {
            continue;  // a later 0 still makes it empty
        }
        bytes *= d;
    }
    if (bytes < 0) {
        throw py::value_error(std::string(caller) + size_too_large + py::repr(size).cast<std::string>());
    }
}

}  // namespace

std::vector<py::ssize_t> shape_of_size(py::handle size, const char* caller, py::ssize_t values_per_draw) {
    if (is_integer(size)) {
        // Braces make a vector holding this one length; parentheses would make that many zeros.
        std::vector<py::ssize_t> shape{length_of(size, caller)};
        require_holdable(shape, size, caller, values_per_draw);
        return shape;
    }
    if (py::isinstance<py::tuple>(size)) {
        std::vector<py::ssize_t> shape;
        for (const py::handle n : size) {
            if (!is_integer(n)) {
                break;
            }
            shape.push_back(length_of(n, caller));
        }
        // A non-integer entry ends the loop early and leaves shape shorter than the tuple, which
        // leads to the TypeError below. An empty tuple passes as 0 == 0 and gives an empty shape.
        if (shape.size() == py::len(size)) {
            require_holdable(shape, size, caller, values_per_draw);
            return shape;
        }
    }
    throw py::type_error(std::string(caller) + ": size must be an int or a tuple of ints");
}

std::array<std::uint64_t, 2> key_from(py::handle random_state, const char* caller) {
    const py::module_ random = py::module_::import("numpy.random");
    const py::object uint32 = py::module_::import("numpy").attr("uint32");
    const std::uint64_t words_end = std::uint64_t{1} << 32;
    py::object words;
    if (random_state.is_none()) {
        words = random.attr("randint")(0, words_end, 4, py::arg("dtype") = uint32);
    } else {
        py::object source = py::reinterpret_borrow<py::object>(random_state);
        if (is_integer(random_state)) {
            source = random.attr("RandomState")(random_state);
        } else if (py::isinstance(random_state, random.attr("SeedSequence"))) {
            source = random.attr("default_rng")(random_state);
        }
        if (py::isinstance(source, random.attr("Generator"))) {
            words = source.attr("integers")(0, words_end, 4, py::arg("dtype") = uint32);
        } else if (py::isinstance(source, random.attr("RandomState"))) {
            words = source.attr("randint")(0, words_end, 4, py::arg("dtype") = uint32);
        } else {
            throw py::type_error(std::string(caller) +
                                 ": random_state must be None, an int, a numpy.random.SeedSequence, a "
                                 "numpy.random.Generator or a numpy.random.RandomState");
        }
    }
    const auto w = words.cast<py::array_t<std::uint32_t>>().unchecked<1>();
    // Each high word is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined. Words 1, 2, 3, 4 give 0x0000000100000002 and 0x0000000300000004; another order
    // would change the key a given seed yields.
    return {(std::uint64_t{w(0)} << 32) | w(1), (std::uint64_t{w(2)} << 32) | w(3)};
}

}  // namespace qel::bindings
