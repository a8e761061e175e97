#pragma once
// Partial moments and expected shortfall as QEL's Python methods: argument
// checks and the element-wise frame; the work is in src/risk.

#include <pybind11/pybind11.h>

#include "../distribution/qel.hpp"

namespace qel::bindings {

// Scalars and any shape, through apply_shaped.
pybind11::object partial_moment(const QEL& q, int n, pybind11::object z);
pybind11::object expected_shortfall(const QEL& q, pybind11::object p);

}  // namespace qel::bindings
