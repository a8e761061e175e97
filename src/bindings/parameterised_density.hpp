#pragma once
// The log density at parameters passed with the call, for likelihoods that
// an optimiser evaluates at many parameter sets: the record is built on the
// caller's behalf, quietly, and lives for the call.

#include <pybind11/numpy.h>

namespace qel::bindings {

pybind11::array_t<double> parameterised_logpdf(pybind11::array_t<double> x, double a, double b, double loc,
                                               double scale);

}  // namespace qel::bindings
