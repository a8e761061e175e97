#pragma once
// Partial moments and expected shortfall as QEL's Python methods: argument
// checks and the element-wise frame; the work is in src/risk.

#include <pybind11/numpy.h>

#include "../distribution/qel.hpp"
#include "real_array.hpp"

namespace qel::bindings {

pybind11::array_t<double> partial_moment(const QEL& q, int n, RealArray z);
pybind11::array_t<double> expected_shortfall(const QEL& q, RealArray p);

}  // namespace qel::bindings
