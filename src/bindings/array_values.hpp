#pragma once
// Reading a one-dimensional float64 array of any layout.  Every read goes
// through memcpy: an array out of a pickle's out-of-band buffer (as Dask
// sends them) can be misaligned, and a double loaded from a misaligned
// address is undefined; memcpy compiles to the same single load.

#include <cstdint>
#include <cstring>
#include <vector>

#include <pybind11/numpy.h>

namespace qel::bindings {

// Element i of the array whose data starts at `base`, `stride` bytes apart.
inline double element_at(const char* base, pybind11::ssize_t stride, std::int64_t i) {
    double value;
    std::memcpy(&value, base + i * stride, sizeof value);
    return value;
}

// The elements of a one-dimensional array, in order.
inline std::vector<double> copy_values(const pybind11::array_t<double>& array) {
    const char* base = reinterpret_cast<const char*>(array.data());
    std::vector<double> values(static_cast<std::size_t>(array.shape(0)));
    for (std::size_t i = 0; i < values.size(); ++i) {
        values[i] = element_at(base, array.strides(0), static_cast<std::int64_t>(i));
    }
    return values;
}

}  // namespace qel::bindings
