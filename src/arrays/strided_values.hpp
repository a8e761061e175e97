#pragma once
// A read-only view of doubles at a fixed byte stride: the layout in which
// the element loops receive their inputs, whatever array they came from.
// A stride of 0 repeats one value for every index, which is how a scalar
// parameter is broadcast against an array without being copied.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel {

struct StridedValues {
    const char* data;
    std::ptrdiff_t stride;  // in bytes

    // Read through memcpy: an array that arrived in a pickle's out-of-band
    // buffer (as Dask sends them) can be misaligned, and a double loaded
    // from a misaligned address is undefined; memcpy compiles to the same
    // single load.
    double operator[](std::int64_t i) const {
        double value;
        std::memcpy(&value, data + i * stride, sizeof value);
        return value;
    }

    bool uniform() const { return stride == 0; }
};

// One value for every index.
inline StridedValues repeated(const double& value) { return {reinterpret_cast<const char*>(&value), 0}; }

// The first n values, in order.
inline std::vector<double> to_vector(const StridedValues& values, std::int64_t n) {
    std::vector<double> out(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = values[i];
    }
    return out;
}

}  // namespace qel
