#pragma once
// Moments, exact sampling and maximum-likelihood fitting, as QEL's Python
// methods: argument conversion and result shapes only; the work is in
// src/distribution/moments, src/sampling and src/fitting.

#include <optional>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "../distribution/qel.hpp"
#include "real_array.hpp"

namespace qel::bindings {

// SciPy's shape: one float for one moment, else a tuple in the order m, v,
// s, k; letters other than these are ignored.
pybind11::object stats(const QEL& q, const std::string& moments);
pybind11::array_t<double> rvs(const QEL& q, pybind11::object size, pybind11::object random_state);
// A fit's sample as one-dimensional, contiguous and aligned float64
// (copied only when it is not); ValueError for other shapes.
pybind11::array_t<double> fit_sample(pybind11::array_t<double, pybind11::array::forcecast> data);
pybind11::tuple fit(RealArray data, std::optional<double> floc,
                    std::optional<double> fscale);

// Where fit starts (loc and scale free): (a, b, loc, scale), for qel_arch's
// starting values.
pybind11::tuple fit_start_of(RealArray data);

using ContiguousDoubles = pybind11::array_t<double, pybind11::array::c_style | pybind11::array::forcecast>;
// qel_arch's log-likelihood: the sum of log f(x_i / sqrt(v_i)) - log(v_i) / 2
// for the density f of (a, b, loc, scale), v = variance; ValueError unless
// both are one-dimensional and of one length.
double scaled_log_likelihood(const ContiguousDoubles& x, const ContiguousDoubles& variance, double a, double b,
                             double loc, double scale);

}  // namespace qel::bindings
