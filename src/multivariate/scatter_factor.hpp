#pragma once
// The lower Cholesky factor of a dispersion matrix, the one way every
// multivariate kernel reads Sigma: computed once per parameter set.

#include <cstdint>
#include <vector>

namespace qel {

struct ScatterFactor {
    std::int64_t d;
    std::vector<double> lower;  // L, row-major d x d, zero above the diagonal
    double log_determinant;     // log |Sigma| = 2 sum log L_ii
};

// L with L L^T = Sigma, for a d x d row-major Sigma that is finite,
// symmetric (each pair within 1e-12 of the geometric mean of its diagonal
// entries: a matrix formed as A A^T in floating point passes) and positive
// definite; std::domain_error naming the first fault otherwise.  The lower
// triangle is the one read.
ScatterFactor factor_scatter(const double* sigma, std::int64_t d);

// A factor given as L itself (lower triangle read, a positive finite
// diagonal required, std::domain_error otherwise).
ScatterFactor factor_from_lower(const double* lower, std::int64_t d);

// y = L^{-1} v, by forward substitution in the order every kernel uses.
void solve_lower(const ScatterFactor& f, const double* v, double* y);

}  // namespace qel
