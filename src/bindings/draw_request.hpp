#pragma once
// What a call for random draws asks for, read the way SciPy reads it: the
// shape (`size`) and the random state.  Shared by QEL.rvs and the
// per-element sampler, so that both take the same arguments the same way.

#include <array>
#include <cstdint>
#include <vector>

#include <pybind11/pybind11.h>

namespace qel::bindings {

// An int n gives (n,), a tuple of ints that shape; NumPy integers count as
// ints.  Raises TypeError for anything else and ValueError for a negative
// length or a shape whose draws, of values_per_draw doubles each, no array
// can hold, each message starting with `caller`.
std::vector<pybind11::ssize_t> shape_of_size(pybind11::handle size, const char* caller,
                                             pybind11::ssize_t values_per_draw = 1);

// Two 64-bit words from the caller's random state: None is NumPy's global
// RandomState (through the legacy global functions, which draw from it),
// an int seeds a new RandomState, a SeedSequence a new Generator, and a
// Generator or RandomState is used as it is (and advanced by the four
// words drawn).  Raises TypeError for anything else.
std::array<std::uint64_t, 2> key_from(pybind11::handle random_state, const char* caller);

}  // namespace qel::bindings
