#pragma once
// The frame shared by every array method: one-dimensional float64 in, a new
// array of the same length out, one kernel applied per element on the OpenMP
// team.

#include <cstdint>
#include <stdexcept>

#include <pybind11/numpy.h>

#include "../parallel/capturing_parallel_for.hpp"
#include "array_values.hpp"

namespace qel {

// `make_kernel` runs on the calling thread, after the input has been checked
// and the result allocated and before the loop starts; it does any one-off
// preparation and returns the kernel, a callable from double to double that
// may throw.  The input is read in place through its stride, whatever its
// layout; it is never written.
template <class MakeKernel>
pybind11::array_t<double> apply_elementwise(const pybind11::array_t<double>& input, MakeKernel&& make_kernel) {
    {
        const pybind11::buffer_info view = input.request();
        if (view.ndim != 1) {
            throw std::runtime_error("Input should be a 1-D NumPy array");
        }
    }
    const std::int64_t n = input.shape(0);
    pybind11::array_t<double> result(n);

    // Plain typed pointers rather than the array proxies: the proxies hold
    // their data as unsigned char, which may alias anything, so every result
    // written would force the kernel to reload its own state.
    const char* const in = reinterpret_cast<const char*>(input.data());
    const pybind11::ssize_t in_stride = input.strides(0);
    double* const out = result.mutable_data();
    const auto kernel = make_kernel();

    capturing_parallel_for(n, [in, in_stride, out, kernel](std::int64_t i) {
        out[i] = kernel(bindings::element_at(in, in_stride, i));
    });
    return result;
}

}  // namespace qel
