#pragma once
// The argument type of QEL's added array methods: a float64 array, read as
// pybind11 reads array_t<double> (and shown with its name in signatures),
// except that what is not made of real numbers raises TypeError, as SciPy's
// distributions raise (refuse_non_real in elementwise.hpp).  The four original
// methods keep array_t<double> and NumPy's warning.

#include <utility>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "elementwise.hpp"

namespace qel::bindings {

struct RealArray {
    pybind11::array_t<double> array;
};

}  // namespace qel::bindings

namespace pybind11::detail {

template <>
struct type_caster<qel::bindings::RealArray> {
    PYBIND11_TYPE_CASTER(qel::bindings::RealArray, const_name("numpy.ndarray[numpy.float64]"));

    bool load(handle src, bool convert) {
        const object readable = qel::refuse_non_real(src);
        make_caster<array_t<double>> inner;
        if (!inner.load(readable, convert)) {
            return false;
        }
        value.array = std::move(cast_op<array_t<double>&&>(std::move(inner)));
        return true;
    }

    static handle cast(const qel::bindings::RealArray& src, return_value_policy, handle) {
        return src.array.inc_ref();
    }
};

}  // namespace pybind11::detail
