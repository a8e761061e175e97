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
py::array_t<double> through_table(const QEL& q, const py::array_t<double>& input, Arguments... arguments) {
    return apply_elementwise(input, [&q, arguments...] {
        std::shared_ptr<const Table> table;
        if (q.params.valid) {
            table = std::make_shared<const Table>(q, arguments...);
        }
        return [table](double v) { return table ? (*table)(v) : std::numeric_limits<double>::quiet_NaN(); };
    });
}

}  // namespace

py::array_t<double> partial_moment(const QEL& q, int n, RealArray z) {
    if (n < 0 || n > 2) {
        throw py::value_error("partial_moment: n must be 0, 1 or 2, got " + std::to_string(n));
    }
    return through_table<PartialMoments>(q, z.array, n);
}

py::array_t<double> expected_shortfall(const QEL& q, RealArray p) {
    return through_table<ExpectedShortfall>(q, p.array);
}

}  // namespace qel::bindings
