#include "multivariate_density.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../special/force_inline.hpp"
#include "mixture_bessel.hpp"

namespace qel {
namespace {

// Eight rows side by side in every build: the clones pack them into their
// registers, each lane's operations the same in all.
using RowLanes = LanesOf<8>;
constexpr int row_lanes = 8;
constexpr std::int64_t rows_per_block = 256;
// The E-step keeps each block's sums until its group's loop ends: at most
// this many doubles at a time.
constexpr std::int64_t most_partial_doubles = std::int64_t{1} << 22;

// With y = L^{-1} (x - mu): Q = y^T y, the squared Mahalanobis distance, and
// s = y^T L^{-1} gamma = (x - mu)^T Sigma^{-1} gamma.
struct GroupForms {
    RowLanes quadratic;
    RowLanes skew;
};

// Rows first .. first + count - 1; the lanes beyond count repeat row first.
// On plain arrays of eight, which the clones' vectoriser keeps in registers
// (a vector-extension accumulator went through memory at every step); y
// holds d groups of eight.
QEL_FORCE_INLINE GroupForms group_forms(const MultivariateNig& m, const double* x, std::int64_t first, int count,
                                        double* y) {
    const std::int64_t d = m.factor.d;
    const double* L = m.factor.lower.data();
    const double* rows[row_lanes];
    for (int l = 0; l < row_lanes; ++l) {
        rows[l] = x + (first + (l < count ? l : 0)) * d;
    }
    double quadratic[row_lanes] = {};
    double skew[row_lanes] = {};
    for (std::int64_t j = 0; j < d; ++j) {
        const double mu = m.mu[static_cast<std::size_t>(j)];
        double acc[row_lanes];
        for (int l = 0; l < row_lanes; ++l) {
            acc[l] = rows[l][j] - mu;
        }
        const double* row_of_l = L + j * d;
        for (std::int64_t k = 0; k < j; ++k) {
            const double c = row_of_l[k];
            const double* yk = y + k * row_lanes;
            for (int l = 0; l < row_lanes; ++l) {
                acc[l] -= c * yk[l];
            }
        }
        const double pivot = row_of_l[j];
        const double h = m.solved_gamma[static_cast<std::size_t>(j)];
        double* yj = y + j * row_lanes;
        for (int l = 0; l < row_lanes; ++l) {
            yj[l] = acc[l] / pivot;
            quadratic[l] += yj[l] * yj[l];
            skew[l] += yj[l] * h;
        }
    }
    return {load_lanes<RowLanes>(quadratic), load_lanes<RowLanes>(skew)};
}

struct GroupDensity {
    RowLanes log_density;
    RowLanes delta;  // E[1/W | x]
    RowLanes eta;    // E[W | x]
};

// The posterior of W given x is GIG(-nu, chi + Q, psi + h^T h), nu = (d+1)/2,
// and with z = sqrt((chi + Q)(psi + h^T h)):
// log f = log_constant + log(e^z K_nu(z)) - z - (nu/2) log(chi + Q) + s,
// E[1/W | x] = K_{nu+1}/K_nu / r and E[W | x] = r K_{nu-1}/K_nu, where
// r = sqrt((chi + Q) / (psi + h^T h)).
template <bool moments>
QEL_FORCE_INLINE GroupDensity group_density(const MultivariateNig& m, const GroupForms& forms) {
    const double root_psi = std::sqrt(m.psi_plus_skew);
    const RowLanes chi_q = m.chi + forms.quadratic;
    const RowLanes root_chi_q = lane_sqrt(chi_q);
    const RowLanes z = root_chi_q * root_psi;
    const MixtureBesselOf<RowLanes> k = mixture_bessel(z, m.twice_order);
    const double half_order = 0.25 * static_cast<double>(m.twice_order);
    GroupDensity out;
    out.log_density = m.log_constant + k.log_scaled - z - half_order * lane_log(chi_q) + forms.skew;
    if constexpr (moments) {
        const RowLanes r = root_chi_q / root_psi;
        out.delta = k.up / r;
        out.eta = r * k.down;
    }
    return out;
}

bool row_finite(const double* row, std::int64_t d) {
    for (std::int64_t j = 0; j < d; ++j) {
        if (!std::isfinite(row[j])) {
            return false;
        }
    }
    return true;
}

bool row_has_nan(const double* row, std::int64_t d) {
    for (std::int64_t j = 0; j < d; ++j) {
        if (std::isnan(row[j])) {
            return true;
        }
    }
    return false;
}

bool forms_finite(const GroupForms& f, int l) { return std::isfinite(f.quadratic[l]) && std::isfinite(f.skew[l]); }

}  // namespace

void multivariate_density(const MultivariateNig& m, const double* x, std::int64_t n, double* out, bool log) {
    const std::int64_t d = m.factor.d;
    const std::int64_t blocks = (n + rows_per_block - 1) / rows_per_block;
    capturing_parallel_for(blocks, [&m, x, n, out, log, d](std::int64_t b, auto) QEL_INLINE_BODY {
        std::vector<double> y(static_cast<std::size_t>(d * row_lanes));
        const std::int64_t end = std::min(n, (b + 1) * rows_per_block);
        for (std::int64_t first = b * rows_per_block; first < end; first += row_lanes) {
            const int count = static_cast<int>(std::min<std::int64_t>(row_lanes, end - first));
            const GroupForms forms = group_forms(m, x, first, count, y.data());
            const GroupDensity density = group_density<false>(m, forms);
            for (int l = 0; l < count; ++l) {
                double v = density.log_density[l];
                if (!forms_finite(forms, l)) {
                    v = row_has_nan(x + (first + l) * d, d) ? std::numeric_limits<double>::quiet_NaN()
                                                            : -std::numeric_limits<double>::infinity();
                }
                out[first + l] = log ? v : std::exp(v);
            }
        }
    });
}

MultivariateSums multivariate_sums(const MultivariateNig& m, const double* x, std::int64_t n, bool second_moments) {
    const std::int64_t d = m.factor.d;
    const std::int64_t triangle = second_moments ? d * (d + 1) / 2 : 0;
    // count, sum delta, sum eta, log-likelihood, sum x, sum delta x, the lower
    // triangle of sum delta x x^T.
    const std::int64_t width = 4 + 2 * d + triangle;
    const std::int64_t blocks = (n + rows_per_block - 1) / rows_per_block;
    const std::int64_t group = std::max<std::int64_t>(1, most_partial_doubles / width);
    std::vector<double> total(static_cast<std::size_t>(width), 0.0);
    std::vector<double> partial;
    for (std::int64_t group_begin = 0; group_begin < blocks; group_begin += group) {
        const std::int64_t group_blocks = std::min(group, blocks - group_begin);
        partial.assign(static_cast<std::size_t>(group_blocks * width), 0.0);
        double* sums = partial.data();
        capturing_parallel_for(group_blocks, [&m, x, n, d, width, sums, group_begin, second_moments](
                                                 std::int64_t j, auto) QEL_INLINE_BODY {
            std::vector<double> y(static_cast<std::size_t>(d * row_lanes));
            double* s = sums + j * width;
            double* sum_x = s + 4;
            double* sum_delta_x = sum_x + d;
            double* lower = sum_delta_x + d;
            const std::int64_t b = group_begin + j;
            const std::int64_t end = std::min(n, (b + 1) * rows_per_block);
            for (std::int64_t first = b * rows_per_block; first < end; first += row_lanes) {
                const int count = static_cast<int>(std::min<std::int64_t>(row_lanes, end - first));
                const GroupForms forms = group_forms(m, x, first, count, y.data());
                const GroupDensity density = group_density<true>(m, forms);
                for (int l = 0; l < count; ++l) {
                    const double* row = x + (first + l) * d;
                    if (!forms_finite(forms, l)) {
                        throw std::domain_error(
                            std::string(row_finite(row, d) ? "X: row " : "X must hold finite numbers only: row ") +
                            std::to_string(first + l) +
                            (row_finite(row, d) ? " is too far out: its squared distance overflows"
                                                : " holds NaN or an infinity"));
                    }
                    const double delta = density.delta[l];
                    s[0] += 1.0;
                    s[1] += delta;
                    s[2] += density.eta[l];
                    s[3] += density.log_density[l];
                    for (std::int64_t i = 0; i < d; ++i) {
                        sum_x[i] += row[i];
                        sum_delta_x[i] += delta * row[i];
                    }
                    if (second_moments) {
                        double* t = lower;
                        for (std::int64_t i = 0; i < d; ++i) {
                            const double weighted = delta * row[i];
                            for (std::int64_t k = 0; k <= i; ++k) {
                                t[k] += weighted * row[k];
                            }
                            t += i + 1;
                        }
                    }
                }
            }
        });
        for (std::int64_t j = 0; j < group_blocks; ++j) {
            const double* s = sums + j * width;
            for (std::int64_t k = 0; k < width; ++k) {
                total[static_cast<std::size_t>(k)] += s[k];
            }
        }
    }
    MultivariateSums out;
    out.n = static_cast<std::int64_t>(total[0]);
    out.sum_delta = total[1];
    out.sum_eta = total[2];
    out.log_likelihood = total[3];
    out.sum_x.assign(total.begin() + 4, total.begin() + 4 + d);
    out.sum_delta_x.assign(total.begin() + 4 + d, total.begin() + 4 + 2 * d);
    if (second_moments) {
        out.sum_delta_xx.assign(static_cast<std::size_t>(d * d), 0.0);
        const double* t = total.data() + 4 + 2 * d;
        for (std::int64_t i = 0; i < d; ++i) {
            for (std::int64_t k = 0; k <= i; ++k) {
                out.sum_delta_xx[static_cast<std::size_t>(i * d + k)] = t[k];
                out.sum_delta_xx[static_cast<std::size_t>(k * d + i)] = t[k];
            }
            t += i + 1;
        }
    }
    return out;
}

}  // namespace qel
