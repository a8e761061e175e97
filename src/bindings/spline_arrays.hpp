#pragma once
// The spline built from two NumPy arrays, for callers that hold arrays: the
// arrays must be one-dimensional; the spline checks the rest.

#include <stdexcept>

#include <pybind11/numpy.h>

#include "../spline/cubic_spline.hpp"
#include "../arrays/strided_values.hpp"

namespace qel::bindings {

inline CubicSpline spline_from_arrays(const pybind11::array_t<double>& x, const pybind11::array_t<double>& y) {
    if (x.ndim() != 1 || y.ndim() != 1) {
        throw std::runtime_error("x and y arrays must be one-dimensional");
    }
    const auto values = [](const pybind11::array_t<double>& a) {
        return to_vector(StridedValues{reinterpret_cast<const char*>(a.data()), a.strides(0)}, a.shape(0));
    };
    return CubicSpline(values(x), values(y));
}

}  // namespace qel::bindings
