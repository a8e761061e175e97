#pragma once
// The multivariate density over rows, and the E-step's sums: both from the
// same per-row forms, eight rows side by side in lanes, each row's result a
// function of that row alone.

#include <cstdint>
#include <vector>

#include "multivariate_nig.hpp"

namespace qel {

// log f(x_i) (log = true) or f(x_i) for the n rows of the row-major (n, d)
// array x: NaN for a row holding NaN, -inf (density 0) for one holding an
// infinity or so far out that its squared Mahalanobis distance overflows.
void multivariate_density(const MultivariateNig& m, const double* x, std::int64_t n, double* out, bool log);

// The sufficient statistics of one EM step over rows x (n, d), with
// delta_i = E[1/W | x_i] and eta_i = E[W | x_i] under m.  Rows are summed in
// their order within fixed blocks of 256 from the first, the blocks in their
// order, so the sums are a function of the rows alone (not of the threads).
struct MultivariateSums {
    std::int64_t n = 0;
    double sum_delta = 0.0;
    double sum_eta = 0.0;
    double log_likelihood = 0.0;          // sum of log f(x_i)
    std::vector<double> sum_x;            // d
    std::vector<double> sum_delta_x;      // d
    std::vector<double> sum_delta_xx;     // d x d, row-major, symmetric; empty without second moments
};

// std::domain_error for a row with NaN or an infinity.
MultivariateSums multivariate_sums(const MultivariateNig& m, const double* x, std::int64_t n, bool second_moments);

// The same sums block by block (block_sums.hpp), for chunks of rows that
// start on block boundaries: out holds multivariate_blocks(n) rows of
// multivariate_sums_width(d, second_moments) doubles (count, sum delta, sum
// eta, log-likelihood, sum x, sum delta x, the lower triangle of sum delta
// x x^T); multivariate_sums_of_total reads such a row (or the blocks' total)
// back.
std::int64_t multivariate_sums_width(std::int64_t d, bool second_moments);
void multivariate_sum_blocks(const MultivariateNig& m, const double* x, std::int64_t n, bool second_moments,
                             double* out);
MultivariateSums multivariate_sums_of_total(const double* total, std::int64_t d, bool second_moments);

}  // namespace qel
