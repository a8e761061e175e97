#include "risk.hpp"

#include <limits>
#include <memory>
#include <string>

#include "../risk/expected_shortfall.hpp"
#include "../risk/partial_moments.hpp"
#include "elementwise.hpp"

namespace py = pybind11;

namespace qel::bindings {
namespace {

// The table is built once per call, after the input has passed the frame's
// checks, and shared by the threads; invalid parameters give NaN for every
// element, as SciPy does.
template <class Table, class... Arguments>
py::object through_table(const QEL& q, py::handle input, Arguments... arguments) {
    return apply_shaped(input, [&q, arguments...](std::int64_t) {
        std::shared_ptr<const Table> table;
        if (q.params.valid) {
            table = std::make_shared<const Table>(q, arguments...);
        }
        return [table](double v) { return table ? (*table)(v) : std::numeric_limits<double>::quiet_NaN(); };
    });
}

}  // namespace

py::object partial_moment(const QEL& q, int n, py::object z) {
    if (n < 0 || n > PartialMoments::most_order) {
        throw py::value_error("partial_moment: n must be an integer from 0 to " +
                              std::to_string(PartialMoments::most_order) + ", got " + std::to_string(n));
    }
    return through_table<PartialMoments>(q, z, n);
}

py::object expected_shortfall(const QEL& q, py::object p) {
    return through_table<ExpectedShortfall>(q, p);
}

}  // namespace qel::bindings
