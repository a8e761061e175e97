/*
 * Turns Python arguments into the plain values and pointers that the moments, sampling and fitting
 * code takes, and the answers into floats, tuples or arrays. Samples for fit and fit_start_of pass
 * through fit_sample, and the likelihood's arrays through aligned, because the kernels read
 * doubles through raw pointers.
 */
#include "statistics.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "../parameters/moments.hpp"
#include "../parameters/parameters.hpp"
#include "../fitting/log_likelihood.hpp"
#include "../fitting/nig_fit.hpp"
#include "../sampling/nig_sampler.hpp"
#include "draw_request.hpp"

namespace py = pybind11;

namespace qel::bindings {

py::object stats(const QEL& q, const std::string& moments) {
    const Moments m = moments_of(q.params);
    py::list out;
    if (moments.find('m') != std::string::npos) {
        out.append(m.mean);
    }
    if (moments.find('v') != std::string::npos) {
        out.append(m.variance);
    }
    if (moments.find('s') != std::string::npos) {
        out.append(m.skewness);
    }
    if (moments.find('k') != std::string::npos) {
        out.append(m.kurtosis);
    }
    // The order is that of the tests above, not of the string: "kv" gives (variance, kurtosis). A
    // repeated letter counts once, so "mm" gives a bare value, and a string with none of the four
    // gives an empty tuple.
    if (out.size() == 1) {
        return out[0];
    }
    return py::tuple(out);
}

py::array_t<double> rvs(const QEL& q, py::object size, py::object random_state) {
    const std::vector<py::ssize_t> shape = shape_of_size(size, "rvs");
    require_valid(q.params, "rvs");
    // Taken after the shape and parameters have passed, so a call that fails those checks leaves
    // random_state alone.
    const std::array<std::uint64_t, 2> key = key_from(random_state, "rvs");
    py::array_t<double> result(shape);
    draw_nig(q.params, key[0], key[1], result.mutable_data(), result.size());
    return result;
}

namespace {

// Contiguous and aligned float64 (an array out of a pickle's buffer may not
// be aligned), copied only when it is not: the kernels below read doubles
// through plain pointers.
py::array_t<double> contiguous_aligned(const py::array& data) {
    return py::array_t<double>::ensure(
        py::module_::import("numpy").attr("require")(data, "float64", py::make_tuple("C", "A")));
}

}  // namespace

py::array_t<double> fit_sample(py::array_t<double, py::array::forcecast> data) {
    if (data.ndim() != 1) {
        throw std::invalid_argument("fit: data must be one-dimensional");
    }
    // The fit reads the sample many times.
    return contiguous_aligned(data);
}

py::tuple fit(RealArray data, std::optional<double> floc,
              std::optional<double> fscale) {
    // This local owns the buffer, possibly a new copy, and must live until the fit has finished
    // with data().
    const auto contiguous = fit_sample(data.array);
    const ParameterValues p = fit_nig(contiguous.data(), contiguous.shape(0), floc, fscale);
    return py::make_tuple(p.a, p.b, p.loc, p.scale);
}

py::tuple fit_start_of(RealArray data) {
    const auto contiguous = fit_sample(data.array);
    const ParameterValues p = fit_start(contiguous.data(), contiguous.shape(0));
    return py::make_tuple(p.a, p.b, p.loc, p.scale);
}

namespace {

// Without a call into NumPy where the array is aligned already, as the
// optimiser's are on every one of its calls.
py::array_t<double> aligned(const ContiguousDoubles& a) {
    // The argument type already ensures float64 in C order but not alignment, so this flag is all
    // that is left to test.
    if (a.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) {
        return a;
    }
    return contiguous_aligned(a);
}

}  // namespace

double scaled_log_likelihood(const ContiguousDoubles& x, const ContiguousDoubles& variance, double a, double b,
                             double loc, double scale) {
    // The sum below receives a single length, taken from x, so a shorter variance would be read
    // past its end.
    if (x.ndim() != 1 || variance.ndim() != 1 || x.shape(0) != variance.shape(0)) {
        throw std::invalid_argument("_log_likelihood: x and variance must be one-dimensional and of one length");
    }
    // Named locals keep any copies alive while the sum reads their pointers.
    const py::array_t<double> xs = aligned(x);
    const py::array_t<double> vs = aligned(variance);
    return log_likelihood_sum(make_parameters(a, b, loc, scale), xs.data(), vs.data(), xs.shape(0));
}

}  // namespace qel::bindings
