#pragma once
// One parameter set of the multivariate normal-inverse Gaussian law in the
// McNeil-Frey-Embrechts parametrisation with lambda = -1/2:
// X = mu + W gamma + sqrt(W) L Z, Sigma = L L^T, Z standard normal in d
// dimensions and W ~ GIG(-1/2, chi, psi), the inverse Gaussian law of mean
// sqrt(chi / psi) and shape chi; and what every kernel derives from it once.

#include <cstdint>
#include <vector>

#include "mixture_bessel.hpp"
#include "scatter_factor.hpp"

namespace qel {

// Below it, z - sqrt(chi psi) is taken as the difference.
inline constexpr double excess_apart_from = 2.0;

struct MultivariateNig {
    ScatterFactor factor;
    std::vector<double> mu;
    std::vector<double> gamma;
    std::vector<double> solved_gamma;  // h = L^{-1} gamma
    // Row j of L divided by L_jj, with 1 / L_jj in place of the diagonal's
    // 1: the substitution's steps then hold no multiply on their chain.
    std::vector<double> pivot_scaled_lower;
    double chi;
    double psi;
    double psi_plus_skew;  // psi + gamma^T Sigma^{-1} gamma = psi + h^T h
    double root_psi_plus_skew;
    double half_log_psi_plus_skew;
    // The density's terms that do not depend on the point, less
    // sqrt(chi psi), which the density takes from z = sqrt((chi + Q)
    // (psi + h^T h)) as its excess (below) so that the two never cancel:
    // log chi / 2 - d log(2 pi) / 2 - log|Sigma| / 2
    // - log(pi / 2) / 2 + (nu / 2) log(psi + h^T h).
    double log_constant;
    std::int64_t twice_order;  // 2 nu = d + 1, nu the order of the density's Bessel function
    HalfOrderSeries bessel_series;  // K_nu's closed form, where this law takes it
    // With the series: log chi / 2 - d log(2 pi) / 2 - log|Sigma| / 2
    // + nu log(psi + h^T h).
    double series_log_constant;
    // z - sqrt(chi psi) = sqrt(psi + h^T h) (Q / (sqrt(chi + Q) + sqrt(chi)))
    // + sqrt(chi) h^T h / (sqrt(psi + h^T h) + sqrt(psi)): each term a
    // positive quotient, where the difference would lose sqrt(chi psi)'s
    // rounding (all of it where chi psi is large: a law near the normal).
    double root_chi;
    double skew_excess;  // the second term
    double root_chi_psi;  // sqrt(chi psi)
    // Whether the density takes the excess as above: where sqrt(chi psi)
    // exceeds excess_apart_from, whose rounding in the difference stays
    // within about an ulp of a log density of 1 (the law's choice alone).
    bool excess_apart;
};

// Validates mu and gamma (finite) and chi, psi (positive and finite),
// std::domain_error with the first fault otherwise; the factor has passed
// its own checks.  mu and gamma hold factor.d values each.
MultivariateNig make_multivariate_nig(ScatterFactor factor, const double* mu, const double* gamma, double chi,
                                      double psi);

}  // namespace qel
