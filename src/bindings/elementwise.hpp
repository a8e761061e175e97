#pragma once
// The frames of the array methods: arguments converted and results
// allocated, the values handed to the core, which chooses how to compute
// them.  QEL's four original methods: one-dimensional float64 in, a new
// array of the same length out.  Below, the frame of the calls that take
// every parameter per element, with NumPy's broadcasting.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <vector>

#include <pybind11/numpy.h>

#include "../arrays/strided_values.hpp"

namespace qel {

// The message of the one-dimensional rule.
inline constexpr const char* one_dimensional_only = "Input should be a 1-D NumPy array";

// An exact NumPy array of float64 in the machine's byte order, which needs
// no conversion: taken as it is, NumPy's conversion (which returns such an
// array itself) is a good part of a small call's cost.
inline bool is_plain_float64_array(pybind11::handle h) {
    return Py_TYPE(h.ptr()) == pybind11::detail::npy_api::get().PyArray_Type_ && pybind11::array_t<double>::check_(h);
}

// The argument of the one-dimensional methods: converted, and named in
// their signatures, as pybind11 converts and names an array_t<double>.
struct Float64Argument {
    pybind11::array_t<double> array;
};

// `evaluate(n, in, out)` runs on the calling thread, after the input has
// been checked and the result allocated, with the number of elements, the
// input read in place through its stride, whatever its layout (it is never
// written), and the result's storage: a core entry point, which chooses
// its own path and may throw.
template <class Evaluate>
pybind11::array_t<double> apply_elementwise(const pybind11::array_t<double>& input, Evaluate&& evaluate) {
    if (input.ndim() != 1) {
        throw std::runtime_error(one_dimensional_only);
    }
    const std::int64_t n = input.shape(0);
    pybind11::array_t<double> result(n);

    // Plain typed pointers rather than the array proxies: the proxies hold
    // their data as unsigned char, which may alias anything, so every result
    // written would force the kernel to reload its own state.
    const StridedValues in{reinterpret_cast<const char*>(input.data()), input.strides(0)};
    evaluate(n, in, result.mutable_data());
    return result;
}

}  // namespace qel

namespace pybind11::detail {

template <>
struct type_caster<qel::Float64Argument> {
    PYBIND11_TYPE_CASTER(qel::Float64Argument, handle_type_name<array_t<double>>::name);

    bool load(handle src, bool convert) {
        if (qel::is_plain_float64_array(src)) {
            value.array = reinterpret_borrow<array_t<double>>(src);
            return true;
        }
        if (!convert && !array_t<double>::check_(src)) {
            return false;
        }
        value.array = array_t<double>::ensure(src);
        return static_cast<bool>(value.array);
    }
};

}  // namespace pybind11::detail

// The frame of the calls with NumPy's broadcasting, where every element may
// carry its own parameters: each argument converted to float64 (anything
// NumPy converts: scalars, lists, float32 and integer arrays, pandas
// objects), their shapes broadcast together, and each presented to the
// loop as strided values over the broadcast elements in C order, without
// a copy where its layout allows (a single value is repeated; a
// one-dimensional or C-contiguous array of the full shape is read in
// place; anything else is copied once into that layout).  Plain Python
// numbers skip the conversion to arrays.
namespace qel {

class BroadcastInputs {
public:
    static constexpr std::size_t max_inputs = 5;

    // With `target` given, the arguments must broadcast to exactly that
    // shape, as SciPy's `size` requires of the parameters.
    BroadcastInputs(std::initializer_list<pybind11::handle> objects,
                    const std::vector<pybind11::ssize_t>* target = nullptr);

    const std::vector<pybind11::ssize_t>& shape() const { return shape_; }
    std::int64_t size() const { return size_; }
    const StridedValues& operator[](std::size_t k) const { return values_[k]; }

private:
    std::array<double, max_inputs> scalars_{};
    std::array<pybind11::object, max_inputs> arrays_;  // the float64 arrays read, kept alive
    std::array<StridedValues, max_inputs> values_{};
    std::vector<pybind11::ssize_t> shape_;
    std::int64_t size_ = 1;
};

// A result of the broadcast shape as NumPy gives it: a float64 scalar for
// shape (), else the array.
pybind11::object as_result(pybind11::array_t<double> result);

// The frame of the methods added to QEL beside its four one-dimensional
// originals: the input of any shape (scalars, lists, arrays of any
// dimension, read as the broadcasting frame reads one argument), the
// values handed to `evaluate` as apply_elementwise hands them, and the
// result as the drop-in gives it: a float64 scalar for a scalar, else an
// array of the input's shape.
template <class Evaluate>
pybind11::object apply_shaped(pybind11::handle input, Evaluate&& evaluate) {
    const BroadcastInputs in({input});
    pybind11::array_t<double> result(in.shape());
    evaluate(in.size(), in[0], result.mutable_data());
    return as_result(std::move(result));
}

// An argument as NumPy reads it, as an array of its own type (a plain
// Python number as it is, or the argument itself where NumPy cannot read
// it, for the conversion to float64 to word that error), refused with a
// TypeError where it is not made of real numbers, as SciPy's distributions
// refuse it: complex numbers (whose imaginary parts the conversion would
// drop with no more than a warning), strings and bytes (which it would
// parse), None (which it would make NaN), dates, times, records, and
// Python objects that are not numbers.  Booleans, integers, floats of any
// width and objects that NumPy reads as numbers (through __array__ or
// __float__) pass.  The one rule of every added method and of the drop-in.
pybind11::object refuse_non_real(pybind11::handle h);

}  // namespace qel
