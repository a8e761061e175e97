#pragma once
// The multivariate law's private entry points on QEL, for qel_multivariate.

#include <pybind11/pybind11.h>

#include "../distribution/qel.hpp"

namespace qel::bindings {

void register_multivariate(pybind11::class_<QEL>& cls);

}  // namespace qel::bindings
