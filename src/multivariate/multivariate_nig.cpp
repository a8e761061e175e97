/*
 * Checks one law's parameters and computes once the constants that the density and the sampler
 * read afterwards. Validation runs first, so a bad value throws before anything is derived. The
 * solve for h = L^{-1} gamma must precede h^T h, since the square root, the logarithms, both
 * density constants and the Bessel series all rest on psi + h^T h.
 */
#include "multivariate_nig.hpp"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

#include "mixture_bessel.hpp"

namespace qel {
namespace {

void require_finite(const double* v, std::int64_t d, const char* name) {
    for (std::int64_t i = 0; i < d; ++i) {
        if (!std::isfinite(v[i])) {
            throw std::domain_error(std::string(name) + " must hold finite numbers only (entry " + std::to_string(i) +
                                    " is " + std::to_string(v[i]) + ")");
        }
    }
}

void require_positive(double v, const char* name) {
    // Negating v > 0 also turns NaN away, as NaN fails every comparison; the second test catches
    // +infinity.
    if (!(v > 0.0) || !std::isfinite(v)) {
        throw std::domain_error(std::string(name) + " must be positive and finite, got " + std::to_string(v));
    }
}

}  // namespace

MultivariateNig make_multivariate_nig(ScatterFactor factor, const double* mu, const double* gamma, double chi,
                                      double psi) {
    const std::int64_t d = factor.d;
    require_finite(mu, d, "mu");
    require_finite(gamma, d, "gamma");
    require_positive(chi, "chi");
    require_positive(psi, "psi");
    // The factor is moved here, so everything below reads m.factor; the zeros hold places until
    // their values are derived.
    MultivariateNig m{std::move(factor), std::vector<double>(mu, mu + d), std::vector<double>(gamma, gamma + d),
                      std::vector<double>(static_cast<std::size_t>(d)),
                      std::vector<double>(static_cast<std::size_t>(d * d)), chi, psi, 0.0, 0.0, 0.0, 0.0, d + 1, {}, 0.0, 0.0, 0.0, 0.0, false};
    solve_lower(m.factor, m.gamma.data(), m.solved_gamma.data());
    for (std::int64_t j = 0; j < d; ++j) {
        const double pivot = m.factor.lower[static_cast<std::size_t>(j * d + j)];
        // With L = [[2, 0], [6, 3]], row 0 becomes [0.5, 0] and row 1 becomes [2, 1/3].
        for (std::int64_t k = 0; k < j; ++k) {
            m.pivot_scaled_lower[static_cast<std::size_t>(j * d + k)] =
                m.factor.lower[static_cast<std::size_t>(j * d + k)] / pivot;
        }
        m.pivot_scaled_lower[static_cast<std::size_t>(j * d + j)] = 1.0 / pivot;
    }
    double skew = 0.0;
    for (const double h : m.solved_gamma) {
        skew += h * h;
    }
    m.psi_plus_skew = psi + skew;
    if (!std::isfinite(m.psi_plus_skew)) {
        // Every density and posterior moment of such a law would be NaN.
        throw std::domain_error("psi + gamma^T Sigma^-1 gamma must be a finite number, got " +
                                std::to_string(m.psi_plus_skew) + ": gamma is too large for this Sigma");
    }
    m.root_psi_plus_skew = std::sqrt(m.psi_plus_skew);
    m.half_log_psi_plus_skew = 0.5 * std::log(m.psi_plus_skew);
    constexpr double log_two_pi = 1.8378770664093453;
    const double nu = 0.5 * static_cast<double>(m.twice_order);
    const double common = 0.5 * std::log(chi) - 0.5 * static_cast<double>(d) * log_two_pi - 0.5 * m.factor.log_determinant;
    m.root_chi = std::sqrt(chi);
    // Equals sqrt(chi) (sqrt(psi + skew) - sqrt(psi)) without the subtraction: chi = 4, psi = 9,
    // skew = 16 give 2 * 16 / (5 + 3) = 4.
    m.skew_excess = m.root_chi * skew / (m.root_psi_plus_skew + std::sqrt(psi));
    m.root_chi_psi = m.root_chi * std::sqrt(psi);
    m.excess_apart = m.root_chi_psi > excess_apart_from;
    m.log_constant = common - 0.5 * mixture_log_half_pi + 0.5 * nu * std::log(m.psi_plus_skew);
    m.series_log_constant = common + nu * std::log(m.psi_plus_skew);
    // Q is never negative, so this argument, z at Q = 0, is the smallest the density can reach.
    m.bessel_series = half_order_series(m.twice_order, m.root_chi * m.root_psi_plus_skew);
    return m;
}

}  // namespace qel
