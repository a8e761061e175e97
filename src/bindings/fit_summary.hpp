#pragma once
// QEL.fit_summary and the result type it returns, registered on the class
// as QEL.FitSummary (the module itself names nothing but QEL).

#include <pybind11/pybind11.h>

#include "../distribution/qel.hpp"

namespace qel::bindings {

// Registers QEL.FitSummary and the static method QEL.fit_summary.
void register_fit_summary(pybind11::class_<QEL>& cls);

}  // namespace qel::bindings
