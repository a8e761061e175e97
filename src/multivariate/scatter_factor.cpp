/*
 * Turns a dispersion matrix into its lower Cholesky factor and log-determinant, and solves
 * triangular systems with the result. A factor comes from decomposing a full matrix or from
 * checking and copying a given triangle; either route throws instead of returning a partial
 * factor. The solve divides by the diagonal unchecked, so it relies on the positive diagonal both
 * routes enforce.
 */
#include "scatter_factor.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

namespace qel {
namespace {

// Relative to the diagonal: with diagonal entries 4 and 9, mirrored entries may differ by 6e-12.
constexpr double symmetry_tolerance = 1e-12;
constexpr const char* not_finite = "sigma must hold finite numbers only";
constexpr const char* not_symmetric = "sigma must be symmetric";
constexpr const char* not_positive_definite = "sigma must be positive definite";

std::string at(std::int64_t i, std::int64_t j) {
    return " (entry [" + std::to_string(i) + ", " + std::to_string(j) + "])";
}

}  // namespace

ScatterFactor factor_scatter(const double* sigma, std::int64_t d) {
    // Must precede the symmetry test, where a NaN difference would compare false and pass.
    for (std::int64_t i = 0; i < d; ++i) {
        for (std::int64_t j = 0; j < d; ++j) {
            if (!std::isfinite(sigma[i * d + j])) {
                throw std::domain_error(not_finite + at(i, j));
            }
        }
    }
    for (std::int64_t i = 0; i < d; ++i) {
        for (std::int64_t j = 0; j < i; ++j) {
            const double bound = symmetry_tolerance * std::sqrt(std::fabs(sigma[i * d + i] * sigma[j * d + j]));
            if (std::fabs(sigma[i * d + j] - sigma[j * d + i]) > bound) {
                throw std::domain_error(not_symmetric + at(i, j));
            }
        }
    }
    ScatterFactor f{d, std::vector<double>(static_cast<std::size_t>(d * d), 0.0), 0.0};
    double* L = f.lower.data();
    // Column j needs only the finished columns to its left. For rows (4, 2) and (2, 5): root 2,
    // then 2 / 2 = 1 below it, then pivot 5 - 1 = 4, giving log-determinant log 16.
    for (std::int64_t j = 0; j < d; ++j) {
        double pivot = sigma[j * d + j];
        for (std::int64_t k = 0; k < j; ++k) {
            pivot -= L[j * d + k] * L[j * d + k];
        }
        // A pivot lost to rounding (below the diagonal's own scale by the
        // cancellation it went through) is as singular as a negative one.
        if (!(pivot > 1e-14 * sigma[j * d + j])) {
            // Earlier pivots all passed, so this is the smallest failing leading block, counted
            // from one.
            throw std::domain_error(not_positive_definite + std::string(" (its leading ") + std::to_string(j + 1) +
                                    " x " + std::to_string(j + 1) + " block is not)");
        }
        const double root = std::sqrt(pivot);
        L[j * d + j] = root;
        f.log_determinant += 2.0 * std::log(root);
        for (std::int64_t i = j + 1; i < d; ++i) {
            double v = sigma[i * d + j];
            for (std::int64_t k = 0; k < j; ++k) {
                v -= L[i * d + k] * L[j * d + k];
            }
            L[i * d + j] = v / root;
        }
    }
    return f;
}

ScatterFactor factor_from_lower(const double* lower, std::int64_t d) {
    ScatterFactor f{d, std::vector<double>(static_cast<std::size_t>(d * d), 0.0), 0.0};
    for (std::int64_t i = 0; i < d; ++i) {
        for (std::int64_t j = 0; j <= i; ++j) {
            const double v = lower[i * d + j];
            if (!std::isfinite(v) || (i == j && !(v > 0.0))) {
                throw std::domain_error("the factor must be finite with a positive diagonal" + at(i, j));
            }
            f.lower[static_cast<std::size_t>(i * d + j)] = v;
        }
        // The row's diagonal entry has passed its check by now, so the logarithm is finite.
        f.log_determinant += 2.0 * std::log(lower[i * d + i]);
    }
    return f;
}

void solve_lower(const ScatterFactor& f, const double* v, double* y) {
    const std::int64_t d = f.d;
    const double* L = f.lower.data();
    // Each v[j] is read before y[j] is written, so y may be v itself.
    for (std::int64_t j = 0; j < d; ++j) {
        double acc = v[j];
        for (std::int64_t k = 0; k < j; ++k) {
            acc -= L[j * d + k] * y[k];
        }
        y[j] = acc / L[j * d + j];
    }
}

}  // namespace qel
