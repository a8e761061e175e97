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

// (a, b, loc, scale, spline_points, knot values or None).  The knots are
// None until the spline is built, and where they are not finite and
// non-decreasing (which unpickling refuses; the copy then builds the same
// spline itself).
pybind11::tuple qel_getstate(const QEL& q);

// (copyreg.__newobj__, (type(self),), state): the reduction the default
// gives for protocols 2 and up, given for every protocol, so that 0 and 1
// also make the object through the class's own __new__ (object.__new__,
// which they use otherwise, makes no C++ instance, and pybind11 aborts).
// For QEL and QEL.FitSummary alike.
pybind11::tuple qel_reduce(const pybind11::object& self);

// Checks the state strictly before building anything: TypeError for a
// wrong shape or type (bool and ints beyond a double or beyond 64 bits
// included), ValueError for values that cannot be a state qel writes:
// knots that are not finite and non-decreasing, not spline_points of them,
// knots for fewer than 2 points, or knots whose first, last, or quarter,
// middle or three-quarter value is not the parameters' quantile there (to 1e-9 of max(|x - loc|,
// scale)).  The knots are checked and their spline built on a trial
// record; only then is the object made.  Quiet: the report line is for the
// user's own QEL(...), and a copy or an unpickled object prints nothing.
std::unique_ptr<QEL> qel_setstate(const pybind11::tuple& state);

// Runs pending signal handlers and throws what they raised.
void raise_pending_signals();

}  // namespace qel::bindings
