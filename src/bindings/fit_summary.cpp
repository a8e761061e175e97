/*
 * Exposes the result of a maximum-likelihood fit to Python as a read-only object with a printed
 * table, pickling and a way back to a distribution. The static method fit_summary reads the
 * sample, runs the fit and returns the summary; the properties then derive tuples and arrays from
 * its fields on each access. Free parameters are stored as indices into (a, b, loc, scale), and
 * the covariance as a flat row-by-row square over just those. Restoring a pickled state checks
 * these relations, because the accessors index by them without checks.
 */
#include "fit_summary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "../fitting/fit_summary.hpp"
#include "docstrings.hpp"
#include "object_protocol.hpp"
#include "statistics.hpp"

namespace py = pybind11;

namespace qel::bindings {
namespace {

// The position of a name is the index used in FitSummary::free, and the order matches values(), so
// neither can be reordered alone.
constexpr std::array<const char*, 4> parameter_names{"a", "b", "loc", "scale"};

std::array<double, 4> values(const ParameterValues& p) { return {p.a, p.b, p.loc, p.scale}; }

// Standard errors aligned with (a, b, loc, scale); NaN for held ones.
std::array<double, 4> standard_errors(const FitSummary& s) {
    std::array<double, 4> errors;
    errors.fill(std::numeric_limits<double>::quiet_NaN());
    const std::size_t m = s.free.size();
    for (std::size_t i = 0; i < m; ++i) {
        // i counts free parameters while s.free[i] is the place among all four. With loc held,
        // free is {0, 1, 3} and m = 3, so i = 2 reads the diagonal entry covariance[8] and writes
        // errors[3]; errors[2] stays NaN.
        errors[s.free[i]] = std::sqrt(s.covariance[i * m + i]);
    }
    return errors;
}

std::string formatted(const char* format, double value) {
    char buffer[64];
    // snprintf cuts the text to fit the buffer and terminates it, so a long result cannot overrun
    // the 64 bytes.
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// A small table: one line on the sample and the climb, one row per
// parameter with its estimate and standard error, and the likelihood line.
std::string summary_repr(const FitSummary& s) {
    std::string out = "QEL.fit_summary: " + std::to_string(s.nobs) + " observations, " +
                      std::to_string(s.free.size()) + " parameters estimated, " +
                      (s.converged ? "converged" : "NOT converged") + " after " + std::to_string(s.iterations) +
                      (s.iterations == 1 ? " iteration\n" : " iterations\n");
    out += "  parameter        estimate       std err\n";
    const std::array<double, 4> estimate = values(s.parameters);
    const std::array<double, 4> error = standard_errors(s);
    for (std::size_t k = 0; k < 4; ++k) {
        // A parameter counts as held unless its index occurs in free.
        bool held = true;
        for (std::size_t f : s.free) {
            held = held && f != k;
        }
        std::string name = parameter_names[k];
        name.resize(9, ' ');
        out += "  " + name;
        out += formatted("%14.6g", estimate[k]);
        // Both alternatives are 14 characters wide, which keeps the column aligned; the name is
        // padded to 9 for the same reason.
        out += held ? std::string("          held") : formatted("%14.4g", error[k]);
        out += "\n";
    }
    out += "  log-likelihood " + formatted("%.10g", s.log_likelihood) + "   AIC " + formatted("%.10g", s.aic) +
           "   BIC " + formatted("%.10g", s.bic);
    return out;
}

py::array_t<double> covariance_array(const FitSummary& s) {
    const auto m = static_cast<py::ssize_t>(s.free.size());
    // The array is made in C order, so the flat covariance can be copied straight in; its length
    // must be m * m, or the copy would not match the allocation.
    py::array_t<double> cov({m, m});
    std::copy(s.covariance.begin(), s.covariance.end(), cov.mutable_data());
    return cov;
}

// The state a summary pickles and copies with: every field, the free
// parameters by name.
constexpr std::size_t summary_state_size = 9;
// Quoted in the error for a state of the wrong length; it has to follow the order in which
// summary_getstate writes and summary_setstate reads.
constexpr const char* summary_state_layout =
    "(params, free, cov, loglik, aic, bic, nobs, iterations, converged)";

py::tuple summary_getstate(const FitSummary& s) {
    py::list free;
    for (std::size_t k : s.free) {
        free.append(parameter_names[k]);
    }
    // The covariance travels as a flat tuple of m * m floats, not as an array; its side length is
    // recovered from the number of free names.
    return py::make_tuple(py::tuple(py::cast(values(s.parameters))), py::tuple(free), py::tuple(py::cast(s.covariance)),
                          s.log_likelihood, s.aic, s.bic, s.nobs, s.iterations, s.converged);
}

// Replaces pybind11's general cast error with a TypeError that names the field and the type found.
// The index must be in range, which the length check in summary_setstate ensures.
template <class T>
T state_field(const py::tuple& state, std::size_t i, const char* name) {
    try {
        return state[i].cast<T>();
    } catch (const py::cast_error&) {
        throw py::type_error(std::string("FitSummary state: ") + name + " has the wrong type, " +
                             std::string(py::str(py::type::of(state[i]).attr("__name__"))));
    }
}

// Checked before anything is made: the free names must be parameters, in
// order and once each, and the covariance their number squared, which the
// properties read by.
FitSummary summary_setstate(const py::tuple& state) {
    if (state.size() != summary_state_size) {
        throw py::value_error(std::string("FitSummary state must be a tuple of 9 items ") + summary_state_layout +
                              ", got " + std::to_string(state.size()));
    }
    FitSummary s;
    const auto estimates = state_field<std::array<double, 4>>(state, 0, "params");
    s.parameters = {estimates[0], estimates[1], estimates[2], estimates[3]};
    for (const std::string& name : state_field<std::vector<std::string>>(state, 1, "free")) {
        const auto found = std::find(parameter_names.begin(), parameter_names.end(), name);
        const auto k = static_cast<std::size_t>(found - parameter_names.begin());
        // Requiring each index to exceed the last rejects both duplicates and wrong order: after
        // "loc" (2), a second "loc" or an "a" (0) fails. An unknown name is found at the end
        // position, 4, and is caught by the first test.
        if (found == parameter_names.end() || (!s.free.empty() && k <= s.free.back())) {
            throw py::value_error("FitSummary state: free must name parameters among a, b, loc, scale in that "
                                  "order, once each");
        }
        s.free.push_back(k);
    }
    s.covariance = state_field<std::vector<double>>(state, 2, "cov");
    // Without this, standard_errors could read beyond the vector for a short covariance. An empty
    // free list goes with an empty covariance.
    if (s.covariance.size() != s.free.size() * s.free.size()) {
        throw py::value_error("FitSummary state: cov must hold len(free) squared values");
    }
    s.log_likelihood = state_field<double>(state, 3, "loglik");
    s.aic = state_field<double>(state, 4, "aic");
    s.bic = state_field<double>(state, 5, "bic");
    s.nobs = state_field<std::int64_t>(state, 6, "nobs");
    s.iterations = state_field<int>(state, 7, "iterations");
    s.converged = state_field<bool>(state, 8, "converged");
    if (s.nobs < 0 || s.iterations < 0) {
        throw py::value_error("FitSummary state: nobs and iterations must not be negative");
    }
    return s;
}

FitSummary fit_summary(RealArray data, std::optional<double> floc,
                       std::optional<double> fscale) {
    // The local array owns the memory that summarise_fit reads through a bare pointer, so it has
    // to live until that call returns.
    const auto contiguous = fit_sample(data.array);
    return summarise_fit(contiguous.data(), contiguous.shape(0), floc, fscale);
}

}  // namespace

// Adds the summary class inside QEL, so that Python sees it as QEL.FitSummary, and the static
// method that produces it. The class is registered before the method because pybind11 writes the
// signature text at registration and can only name types it already knows.
void register_fit_summary(py::class_<QEL>& cls) {
    py::class_<FitSummary>(cls, "FitSummary", docstrings::fit_summary_type)
        .def_property_readonly("params", [](const FitSummary& s) { return py::tuple(py::cast(values(s.parameters))); })
        .def_property_readonly("free",
                               [](const FitSummary& s) {
                                   py::list names;
                                   for (std::size_t k : s.free) {
                                       names.append(parameter_names[k]);
                                   }
                                   return py::tuple(names);
                               })
        .def_property_readonly("cov", &covariance_array)
        .def_property_readonly("stderr", [](const FitSummary& s) { return py::tuple(py::cast(standard_errors(s))); })
        .def_readonly("loglik", &FitSummary::log_likelihood)
        .def_readonly("aic", &FitSummary::aic)
        .def_readonly("bic", &FitSummary::bic)
        .def_readonly("nobs", &FitSummary::nobs)
        .def_readonly("converged", &FitSummary::converged)
        .def_readonly("iterations", &FitSummary::iterations)
        .def(
            "dist",
            // Through the Python constructor, with its defaults.
            [](const FitSummary& s) {
                const ParameterValues& p = s.parameters;
                // The class is looked up when dist() is called, by which time the qel module can
                // be imported; during registration it may still be loading.
                return py::module_::import("qel").attr("QEL")(p.a, p.b, p.loc, p.scale);
            },
            docstrings::fit_summary_dist)
        .def("__repr__", &summary_repr)
        .def(py::pickle(&summary_getstate, &summary_setstate))
        .def("__reduce__", &qel_reduce);
    // floc and fscale are keyword-only, so a bare second number cannot be mistaken for one of
    // them. None arrives as an empty optional, meaning that the parameter is estimated.
    cls.def_static("fit_summary", &fit_summary, py::arg("data"), py::kw_only(), py::arg("floc") = py::none(),
                   py::arg("fscale") = py::none(), docstrings::fit_summary);
}

}  // namespace qel::bindings
