#include "statistics.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "../distribution/moments.hpp"
#include "../distribution/quantile.hpp"
#include "../fitting/nig_fit.hpp"
#include "../sampling/nig_sampler.hpp"

namespace py = pybind11;

namespace qel::bindings {
namespace {

// Two 64-bit words from the caller's random state, taken the way SciPy
// takes a random_state: None is NumPy's global RandomState, an int seeds a
// new RandomState, a Generator or RandomState is used as it is (and
// advanced by the four words drawn).
std::array<std::uint64_t, 2> key_from(py::object random_state) {
    const py::module_ random = py::module_::import("numpy.random");
    py::object source = random_state;
    if (random_state.is_none()) {
        source = random.attr("mtrand").attr("_rand");
    } else if (py::isinstance<py::int_>(random_state) && !py::isinstance<py::bool_>(random_state)) {
        source = random.attr("RandomState")(random_state);
    }
    py::object words;
    const py::object uint32 = py::module_::import("numpy").attr("uint32");
    if (py::isinstance(source, random.attr("Generator"))) {
        words = source.attr("integers")(0, std::uint64_t{1} << 32, 4, py::arg("dtype") = uint32);
    } else if (py::isinstance(source, random.attr("RandomState"))) {
        words = source.attr("randint")(0, std::uint64_t{1} << 32, 4, py::arg("dtype") = uint32);
    } else {
        throw py::type_error(
            "rvs: random_state must be None, an int, a numpy.random.Generator or a numpy.random.RandomState");
    }
    const auto w = words.cast<py::array_t<std::uint32_t>>().unchecked<1>();
    return {(std::uint64_t{w(0)} << 32) | w(1), (std::uint64_t{w(2)} << 32) | w(3)};
}

}  // namespace

double median(const QEL& q) { return median_of(q); }

py::object stats(const QEL& q, const std::string& moments) {
    const Moments m = moments_of(q);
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
    if (out.size() == 1) {
        return out[0];
    }
    return py::tuple(out);
}

py::array_t<double> rvs(const QEL& q, py::object size, py::object random_state) {
    if (!py::isinstance<py::int_>(size) || py::isinstance<py::bool_>(size)) {
        throw py::type_error("rvs: size must be an int");
    }
    const auto count = size.cast<long long>();
    if (count < 0) {
        throw std::invalid_argument("rvs: size must not be negative, got " + std::to_string(count));
    }
    require_valid_parameters(q, "rvs");
    const std::array<std::uint64_t, 2> key = key_from(random_state);
    py::array_t<double> result(static_cast<py::ssize_t>(count));
    draw_nig(q, key[0], key[1], result.mutable_data(), count);
    return result;
}

py::array_t<double> fit_sample(py::array_t<double, py::array::forcecast> data) {
    if (data.ndim() != 1) {
        throw std::invalid_argument("fit: data must be one-dimensional");
    }
    // The fit reads the sample many times: contiguous and aligned (an array
    // out of a pickle's buffer may not be), copied only when it is not.
    return py::array_t<double>::ensure(
        py::module_::import("numpy").attr("require")(data, "float64", py::make_tuple("C", "A")));
}

py::tuple fit(py::array_t<double, py::array::forcecast> data, std::optional<double> floc,
              std::optional<double> fscale) {
    const auto contiguous = fit_sample(data);
    const Parameters p = fit_nig(contiguous.data(), contiguous.shape(0), floc, fscale);
    return py::make_tuple(p.a, p.b, p.loc, p.scale);
}

}  // namespace qel::bindings
