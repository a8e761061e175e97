#pragma once
// A method evaluated element by element where every element may carry its
// own parameters.  pdf and logpdf run in the density's lanes, each lane with
// its own parameters (density/element_density_blocks.hpp), or on one set
// where all elements share it.  The others: the elements are grouped by
// distinct (a, b), each group evaluated on its pair's standardised record
// (record_cache.hpp), with the element's loc and scale applied by the
// kernels of located.hpp; where a and b are one pair for all elements,
// there is one record and no grouping; where loc and scale are one value
// too, they are applied as one.  The elements are spread over the OpenMP
// team.

#include <cstdint>

#include "../arrays/strided_values.hpp"
#include "../methods/method_table.hpp"

namespace qel {

// out[i] = m at x[i] for the distribution (a[i], b[i], loc[i], scale[i]),
// for i in [0, n).  Statistics ignore x.
void evaluate_per_element(Method m, std::int64_t n, const StridedValues& x, const StridedValues& a,
                          const StridedValues& b, const StridedValues& loc, const StridedValues& scale,
                          double* out);

}  // namespace qel
