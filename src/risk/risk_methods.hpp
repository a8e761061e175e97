#pragma once
// Partial moments and expected shortfall of one record over a run of
// values: the table built once per call and shared by the threads; NaN for
// every value where the parameters are invalid, as SciPy gives.

#include <cstdint>

#include "../arrays/strided_values.hpp"
#include "../distribution/qel.hpp"

namespace qel {

void evaluate_partial_moment(const QEL& q, int order, std::int64_t n, const StridedValues& in, double* out);
void evaluate_expected_shortfall(const QEL& q, std::int64_t n, const StridedValues& in, double* out);

}  // namespace qel
