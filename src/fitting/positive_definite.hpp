#pragma once

#include <cstddef>
#include <vector>

namespace qel {

// Cholesky solution of A d = g for symmetric positive definite A (m x m,
// row-major, m <= 4); false when A is not positive definite.
bool solve_positive(std::vector<double> A, std::vector<double> g, std::size_t m, std::vector<double>& d);

}  // namespace qel
