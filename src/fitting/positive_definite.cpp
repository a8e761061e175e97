/*
 * Factors A into L L^T within the lower triangle, then solves by two substitutions, working on
 * by-value copies so the caller's matrix and gradient survive.
 */
#include "positive_definite.hpp"

#include <cmath>

namespace qel {

bool solve_positive(std::vector<double> A, std::vector<double> g, std::size_t m, std::vector<double>& d) {
    for (std::size_t j = 0; j < m; ++j) {
        double diagonal = A[j * m + j];
        for (std::size_t k = 0; k < j; ++k) {
            diagonal -= A[j * m + k] * A[j * m + k];
        }
        // The negated test also rejects a NaN pivot; d is still untouched on this return.
        if (!(diagonal > 0)) {
            return false;
        }
        A[j * m + j] = std::sqrt(diagonal);
        for (std::size_t i = j + 1; i < m; ++i) {
            double v = A[i * m + j];
            for (std::size_t k = 0; k < j; ++k) {
                v -= A[i * m + k] * A[j * m + k];
            }
            A[i * m + j] = v / A[j * m + j];
        }
    }
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            g[i] -= A[i * m + k] * g[k];
        }
        g[i] /= A[i * m + i];
    }
    // Solves L^T d = y from the last row up, reading L by column because the upper triangle still
    // holds A's entries.
    for (std::size_t i = m; i-- > 0;) {
        for (std::size_t k = i + 1; k < m; ++k) {
            g[i] -= A[k * m + i] * g[k];
        }
        g[i] /= A[i * m + i];
    }
    d = g;
    return true;
}

}  // namespace qel
