/*
 * Evaluates a risk measure over a run of values: both entry points pass their table type and its
 * constructor arguments to one template, which fills out.
 */
#include "risk_methods.hpp"

#include <algorithm>
#include <limits>

#include "../parallel/capturing_parallel_for.hpp"
#include "expected_shortfall.hpp"
#include "partial_moments.hpp"

namespace qel {
namespace {

template <class Table, class... Arguments>
void through_table(const QEL& q, std::int64_t n, const StridedValues& in, double* out, Arguments... arguments) {
    // Checked before the table is built, because both constructors require a valid record.
    if (!q.params.valid) {
        std::fill(out, out + n, std::numeric_limits<double>::quiet_NaN());
        return;
    }
    const Table table(q, arguments...);
    // Each iteration writes only its own out[i] and reads the table through a const call, so order
    // doesn't matter.
    capturing_parallel_for(n, [in, out, &table](std::int64_t i) { out[i] = table(in[i]); });
}

}  // namespace

void evaluate_partial_moment(const QEL& q, int order, std::int64_t n, const StridedValues& in, double* out) {
    through_table<PartialMoments>(q, n, in, out, order);
}

void evaluate_expected_shortfall(const QEL& q, std::int64_t n, const StridedValues& in, double* out) {
    through_table<ExpectedShortfall>(q, n, in, out);
}

}  // namespace qel
