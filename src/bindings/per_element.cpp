/*
 * Evaluates and samples the distribution with parameters that vary by element. Both paths
 * broadcast their arguments through BroadcastInputs, fill a fresh float64 array of that shape and
 * pass it through as_result. Methods are picked by name from drop_in_rows, the table that
 * method_rows also hands to Python.
 */
#include "per_element.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "../grouped/per_element.hpp"
#include "../sampling/nig_sampler.hpp"
#include "draw_request.hpp"
#include "elementwise.hpp"

namespace py = pybind11;

namespace qel::bindings {
namespace {

// A linear search by text, so each name that method_rows lists resolves here; others raise
// ValueError.
Method method_named(const char* name) {
    for (const MethodRow& row : drop_in_rows) {
        if (std::strcmp(row.name, name) == 0) {
            return row.method;
        }
    }
    throw py::value_error(std::string("unknown method: ") + name);
}

}  // namespace

py::object evaluate(const char* method, py::handle x, py::handle a, py::handle b, py::handle loc,
                    py::handle scale) {
    const Method m = method_named(method);
    // The order listed here fixes the indices below: in[0] is x and in[4] is scale.
    const BroadcastInputs in({x, a, b, loc, scale});
    py::array_t<double> result(in.shape());
    evaluate_per_element(m, in.size(), in[0], in[1], in[2], in[3], in[4], result.mutable_data());
    return as_result(std::move(result));
}

py::tuple method_rows() {
    py::list rows;
    for (const MethodRow& row : drop_in_rows) {
        rows.append(py::make_tuple(row.name, row.argument, row.summary));
    }
    return py::tuple(rows);
}

py::object sample(py::handle a, py::handle b, py::handle loc, py::handle scale, py::handle size,
                  py::handle random_state) {
    std::optional<std::vector<py::ssize_t>> target;
    if (!size.is_none()) {
        target = shape_of_size(size, "rvs");
    }
    const BroadcastInputs in({a, b, loc, scale}, target ? &*target : nullptr);
    // Checked before key_from is called, so a refused call never touches random_state.
    require_valid_each(in[0], in[1], in[2], in[3], in.size(), "rvs");
    const std::array<std::uint64_t, 2> key = key_from(random_state, "rvs");
    py::array_t<double> result(in.shape());
    draw_nig_each(in[0], in[1], in[2], in[3], key[0], key[1], result.mutable_data(), in.size());
    return as_result(std::move(result));
}

}  // namespace qel::bindings
