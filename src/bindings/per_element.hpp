#pragma once
// QEL's private entry points for the SciPy-style companion module: every
// method with all four parameters per element, broadcast as NumPy
// broadcasts, under SciPy's conventions (see src/grouped/).

#include <pybind11/pybind11.h>

namespace qel::bindings {

// `method`, a name in the per-element method table, at x for (a, b, loc,
// scale) (statistics ignore x).  A float64 scalar where every argument is
// a scalar, else an array of the broadcast shape.
pybind11::object evaluate(const char* method, pybind11::handle x, pybind11::handle a, pybind11::handle b,
                          pybind11::handle loc, pybind11::handle scale);

// The drop-in's rows of the method table (src/methods/method_table.hpp)
// as (name, argument, summary) tuples, from which qel_scipy builds its
// methods.
pybind11::tuple method_rows();

// Exact draws with per-element parameters, shaped as SciPy shapes them:
// size None gives the parameters' broadcast shape (a float64 scalar for
// scalars), else the parameters must broadcast to `size`.  Invalid
// parameters raise ValueError naming the parameter.
pybind11::object sample(pybind11::handle a, pybind11::handle b, pybind11::handle loc, pybind11::handle scale,
                        pybind11::handle size, pybind11::handle random_state);

}  // namespace qel::bindings
