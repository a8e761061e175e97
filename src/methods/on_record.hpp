#pragma once
// The methods of one record (or one parameter set) over a run of values:
// the one entry point of every element-wise method of QEL.  Each method's
// path is its row's in the method table, whatever the call: the density's
// lanes, the tail methods' evaluator, the normal-score map, or the record's
// kernel per element; the values go to the parallel loop, which takes
// threads only for the work left after its first blocks.

#include <cstdint>

#include "../arrays/strided_values.hpp"
#include "../distribution/qel.hpp"
#include "../parameters/parameters.hpp"
#include "method_table.hpp"

namespace qel {

// out[i] = m of the record at in[i], for i in [0, n), for a method of QEL
// (a row with on_qel original or shaped).  The map builds the record's
// spline first if it has none, so the caller must keep two calls on one
// record from building at once (the binding's GIL does).  The first error
// of the smallest index is rethrown after the loop.
void evaluate_on_record(Method m, QEL& q, std::int64_t n, const StridedValues& in, double* out);

// pdf (or its log, where `log`) of one parameter set, in the density's
// lanes: the record's path of pdf and logpdf, and the drop-in's where every
// element has the same four parameters.
void evaluate_density(bool log, const Parameters& p, std::int64_t n, const StridedValues& in, double* out);

}  // namespace qel
