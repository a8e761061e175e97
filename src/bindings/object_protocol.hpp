#pragma once
// What makes a QEL object behave like a Python value: a repr that evaluates
// back to an equal object, pickling and copying (carrying the normal-score
// spline once it is built), and Ctrl-C reaching long calls.

#include <pybind11/pybind11.h>

#include "../distribution/qel.hpp"

namespace qel::bindings {

// "QEL(a=1.5, b=0.5, loc=0.0, scale=1.0, spline_points=200)", floats as
// Python writes them, so that eval(repr(d)) has the same parameters.
std::string qel_repr(const QEL& q);

// (a, b, loc, scale, spline_points, knot values or None)
pybind11::tuple qel_getstate(const QEL& q);

// Checks the state strictly (TypeError for a wrong shape or type,
// ValueError for values that cannot be a state) before building anything.
std::unique_ptr<QEL> qel_setstate(const pybind11::tuple& state);

// Runs pending signal handlers and throws what they raised.
void raise_pending_signals();

}  // namespace qel::bindings
