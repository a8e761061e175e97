#include "fit_summary.hpp"

#include <cmath>
#include <limits>

#include "nig_fit.hpp"
#include "positive_definite.hpp"

namespace qel {
namespace {

constexpr std::size_t loc_index = 2;
constexpr std::size_t scale_index = 3;

// The inverse of a symmetric positive definite m x m matrix, column by
// column, made exactly symmetric (the columns' solves round differently);
// NaN throughout when it is not positive definite.
std::vector<double> inverse_positive(const std::vector<double>& A, std::size_t m) {
    std::vector<double> inverse(m * m);
    std::vector<double> unit(m);
    std::vector<double> column(m);
    for (std::size_t j = 0; j < m; ++j) {
        unit.assign(m, 0.0);
        unit[j] = 1.0;
        if (!solve_positive(A, unit, m, column)) {
            inverse.assign(m * m, std::numeric_limits<double>::quiet_NaN());
            return inverse;
        }
        for (std::size_t i = 0; i < m; ++i) {
            inverse[i * m + j] = column[i];
        }
    }
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const double mean = 0.5 * (inverse[i * m + j] + inverse[j * m + i]);
            inverse[i * m + j] = mean;
            inverse[j * m + i] = mean;
        }
    }
    return inverse;
}

}  // namespace

FitSummary summarise_fit(const double* x, std::int64_t n, std::optional<double> floc, std::optional<double> fscale) {
    const FitOutcome outcome = fit_nig_outcome(x, n, floc, fscale);
    FitSummary summary{outcome.parameters, {}, {}, 0.0, 0.0, 0.0, n, outcome.iterations, outcome.converged};
    for (std::size_t k = 0; k < 4; ++k) {
        if (!((k == loc_index && floc) || (k == scale_index && fscale))) {
            summary.free.push_back(k);
        }
    }
    // On the sample as given, not the standardised one the climb ran on.
    const LikelihoodValue value = log_likelihood(x, n, to_theta(outcome.parameters));
    const std::size_t m = summary.free.size();
    std::vector<double> information(m * m);
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = 0; j < m; ++j) {
            information[i * m + j] = -value.parameter_hessian[summary.free[i]][summary.free[j]];
        }
    }
    summary.covariance = inverse_positive(information, m);
    const double k = static_cast<double>(m);
    summary.log_likelihood = value.log_likelihood;
    summary.aic = 2.0 * k - 2.0 * value.log_likelihood;
    summary.bic = k * std::log(static_cast<double>(n)) - 2.0 * value.log_likelihood;
    return summary;
}

}  // namespace qel
