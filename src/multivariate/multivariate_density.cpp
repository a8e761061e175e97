#include "multivariate_density.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../special/force_inline.hpp"
#include "block_sums.hpp"
#include "mixture_bessel.hpp"

namespace qel {
namespace {

// Eight rows side by side in every build: the clones pack them into their
// registers, each lane's operations the same in all.
using RowLanes = LanesOf<8>;
constexpr int row_lanes = 8;
constexpr std::int64_t rows_per_block = multivariate_block_rows;

// Sixteen rows at a time for the forward substitution, as four groups of
// four side by side (the width of a ymm register, two SSE2 pairs in the
// portable build): four independent chains of subtractions keep the
// processor busy along the substitution's dependent steps, where the
// vectoriser, left to itself, vectorised the sum over k instead and spent
// its time on shuffles.  The density's lanes then take them eight at a time.
using Quad = LanesOf<4>;
constexpr int form_rows = 16;
constexpr int quads = form_rows / 4;

// With y = L^{-1} (x - mu): Q = y^T y, the squared Mahalanobis distance, and
// s = y^T L^{-1} gamma = (x - mu)^T Sigma^{-1} gamma, for rows first ..
// first + count - 1; the lanes beyond count repeat row first.  y holds 2d
// groups of sixteen.  The rows of L are taken divided by their pivots, once
// per law: a division, and then a multiply, there stood on the
// substitution's chain of dependent steps.
// The substitution's steps and the sums are fused multiply-adds, one
// rounding each (std::fma in the portable build: the same doubles).
struct GroupForms {
    double quadratic[form_rows];
    double skew[form_rows];
};

// group_forms's working rows for one block: on the stack up to d = 32
// (8 KiB), so that a block of small d pays no allocation, else on the heap.
class FormsScratch {
public:
    explicit FormsScratch(std::int64_t d) {
        if (d > stack_d) {
            heap_.resize(static_cast<std::size_t>(2 * d * form_rows));
        }
    }
    double* data() { return heap_.empty() ? stack_ : heap_.data(); }

private:
    static constexpr std::int64_t stack_d = 32;
    double stack_[2 * stack_d * form_rows];
    std::vector<double> heap_;
};

// Four rows less mu, four coordinates from j on, transposed into centred's
// columns j .. j + 3 at lane `lane`.
QEL_FORCE_INLINE void centre_four_by_four(const double* const* rows, const double* mu, std::int64_t j,
                                          double* centred, int lane) {
    const Quad m4 = load_lanes<Quad>(mu + j);
    const Quad four[4] = {load_lanes<Quad>(rows[0] + j) - m4, load_lanes<Quad>(rows[1] + j) - m4,
                          load_lanes<Quad>(rows[2] + j) - m4, load_lanes<Quad>(rows[3] + j) - m4};
    Quad columns[4];
    transpose_four(four, columns);
    for (int c = 0; c < 4; ++c) {
        store_lanes(centred + (j + c) * form_rows + lane, columns[c]);
    }
}

QEL_FORCE_INLINE void group_forms(const MultivariateNig& m, const double* x, std::int64_t first, int count, double* y,
                                  GroupForms& forms) {
    const std::int64_t d = m.factor.d;
    const double* L = m.pivot_scaled_lower.data();
    const double* mu = m.mu.data();
    // The rows less mu, transposed into the first d groups of sixteen of y's
    // second half: each row read along its length once.
    double* centred = y + d * form_rows;
    for (int lane = 0; lane < form_rows; lane += 4) {
        const double* rows[4];
        for (int i = 0; i < 4; ++i) {
            rows[i] = x + (first + (lane + i < count ? lane + i : 0)) * d;
        }
        if (d < 4) {
            for (std::int64_t j = 0; j < d; ++j) {
                for (int i = 0; i < 4; ++i) {
                    centred[j * form_rows + lane + i] = rows[i][j] - mu[j];
                }
            }
            continue;
        }
        // The last four columns as one more block, overlapping the one
        // before where d is not a multiple of four: the columns written
        // twice get the same doubles twice.
        for (std::int64_t j = 0;; j += 4) {
            const std::int64_t from = std::min(j, d - 4);
            centre_four_by_four(rows, mu, from, centred, lane);
            if (from == d - 4) {
                break;
            }
        }
    }
    Quad quadratic[quads];
    Quad skew[quads];
    for (int q = 0; q < quads; ++q) {
        quadratic[q] = broadcast<Quad>(0.0);
        skew[q] = broadcast<Quad>(0.0);
    }
    for (std::int64_t j = 0; j < d; ++j) {
        const double* row_of_l = L + j * d;
        const double inverse_pivot = row_of_l[j];
        Quad acc[quads];
        for (int q = 0; q < quads; ++q) {
            acc[q] = load_lanes<Quad>(centred + j * form_rows + 4 * q) * inverse_pivot;
        }
        for (std::int64_t k = 0; k < j; ++k) {
            const Quad minus_c = broadcast<Quad>(-row_of_l[k]);
            const double* yk = y + k * form_rows;
            for (int q = 0; q < quads; ++q) {
                acc[q] = lane_fma(minus_c, load_lanes<Quad>(yk + 4 * q), acc[q]);
            }
        }
        const Quad h = broadcast<Quad>(m.solved_gamma[static_cast<std::size_t>(j)]);
        double* yj = y + j * form_rows;
        for (int q = 0; q < quads; ++q) {
            const Quad v = acc[q];
            store_lanes(yj + 4 * q, v);
            quadratic[q] = lane_fma(v, v, quadratic[q]);
            skew[q] = lane_fma(v, h, skew[q]);
        }
    }
    for (int q = 0; q < quads; ++q) {
        store_lanes(forms.quadratic + 4 * q, quadratic[q]);
        store_lanes(forms.skew + 4 * q, skew[q]);
    }
}

struct GroupDensity {
    RowLanes log_density;
    RowLanes delta;  // E[1/W | x]
    RowLanes eta;    // E[W | x]
};

// The posterior of W given x is GIG(-nu, chi + Q, psi + h^T h), nu = (d+1)/2,
// and with z = sqrt((chi + Q)(psi + h^T h)):
// log f = log_constant + sqrt(chi psi) + log(e^z K_nu(z)) - z
// - (nu/2) log(chi + Q) + s, the constant's sqrt(chi psi) and -z taken
// together as minus their excess,
// E[1/W | x] = K_{nu+1}/K_nu / r and E[W | x] = r K_{nu-1}/K_nu, where
// r = sqrt((chi + Q) / (psi + h^T h)).
template <bool moments, bool excess_apart>
QEL_FORCE_INLINE GroupDensity group_density(const MultivariateNig& m, const GroupForms& forms, int half) {
    const double root_psi = m.root_psi_plus_skew;
    const RowLanes quadratic = load_lanes<RowLanes>(forms.quadratic + row_lanes * half);
    const RowLanes skew = load_lanes<RowLanes>(forms.skew + row_lanes * half);
    const RowLanes chi_q = m.chi + quadratic;
    const RowLanes root_chi_q = lane_sqrt(chi_q);
    const RowLanes z = root_chi_q * root_psi;
    // z - sqrt(chi psi): as the difference where sqrt(chi psi) is small
    // enough that it loses no more than the log density's own rounding,
    // else without it (multivariate_nig.hpp).  Two loops, one a law: with
    // both forms in one, the density's registers spilled.
    RowLanes excess;
    if constexpr (excess_apart) {
        excess = root_psi * (quadratic / (root_chi_q + m.root_chi)) + m.skew_excess;
    } else {
        excess = z - m.root_chi_psi;
    }
    // One value carried along the Bessel function's steps, not two.
    const RowLanes skew_less_excess = skew - excess;
    GroupDensity out;
    RowLanes up;
    RowLanes down;
    if (!m.bessel_series.at_order.empty()) {
        const SeriesBesselOf<RowLanes> k = mixture_bessel_series<moments>(m.bessel_series, z, m.twice_order);
        out.log_density = m.series_log_constant + k.log_terms + skew_less_excess;
        up = k.up;
        down = k.down;
    } else {
        const RowLanes log_chi_q = lane_log(chi_q);
        const MixtureBesselOf<RowLanes> k =
            mixture_bessel(z, 0.5 * log_chi_q + m.half_log_psi_plus_skew, m.twice_order);
        const double half_order = 0.25 * static_cast<double>(m.twice_order);
        out.log_density = m.log_constant + k.log_scaled - half_order * log_chi_q + skew_less_excess;
        up = k.up;
        down = k.down;
    }
    if constexpr (moments) {
        const RowLanes r = root_chi_q / root_psi;
        out.delta = up / r;
        out.eta = r * down;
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

// The same for all eight rows of a half at once (NaN fails the comparison).
QEL_FORCE_INLINE bool all_forms_finite(const GroupForms& f, int half) {
    constexpr double largest = std::numeric_limits<double>::max();
    const RowLanes quadratic = load_lanes<RowLanes>(f.quadratic + row_lanes * half);
    const RowLanes skew = load_lanes<RowLanes>(f.skew + row_lanes * half);
    return every_lane(lane_at_most(quadratic, largest) & lane_at_most(lane_abs(skew), largest));
}

}  // namespace

namespace {

template <bool excess_apart>
QEL_FORCE_INLINE void density_block(const MultivariateNig& m, const double* x, std::int64_t n, double* out, bool log,
                                    std::int64_t b) {
    const std::int64_t d = m.factor.d;
    FormsScratch y(d);
    GroupForms forms;
    const std::int64_t end = std::min(n, (b + 1) * rows_per_block);
    for (std::int64_t first = b * rows_per_block; first < end; first += form_rows) {
        const int count = static_cast<int>(std::min<std::int64_t>(form_rows, end - first));
        group_forms(m, x, first, count, y.data(), forms);
        for (int half = 0; half * row_lanes < count; ++half) {
            const GroupDensity density = group_density<false, excess_apart>(m, forms, half);
            if (log && (half + 1) * row_lanes <= count && all_forms_finite(forms, half)) {
                store_lanes(out + first + half * row_lanes, density.log_density);
                continue;
            }
            for (int l = 0; l < row_lanes && half * row_lanes + l < count; ++l) {
                const int r = half * row_lanes + l;
                double v = density.log_density[l];
                if (!forms_finite(forms, r)) {
                    v = row_has_nan(x + (first + r) * d, d) ? std::numeric_limits<double>::quiet_NaN()
                                                            : -std::numeric_limits<double>::infinity();
                }
                out[first + r] = log ? v : std::exp(v);
            }
        }
    }
}

}  // namespace

void multivariate_density(const MultivariateNig& m, const double* x, std::int64_t n, double* out, bool log) {
    const std::int64_t blocks = (n + rows_per_block - 1) / rows_per_block;
    capturing_parallel_for(blocks, [&m, x, n, out, log](std::int64_t b, auto) QEL_INLINE_BODY {
        if (m.excess_apart) {
            density_block<true>(m, x, n, out, log, b);
        } else {
            density_block<false>(m, x, n, out, log, b);
        }
    });
}

namespace {

// Block b's E-step sums into s (zeroed): count, sum delta, sum eta,
// log-likelihood, sum x, sum delta x, the lower triangle of sum delta x x^T.
template <bool excess_apart>
QEL_FORCE_INLINE void block_sums_of(const MultivariateNig& m, const double* x, std::int64_t n, bool second_moments,
                                    std::int64_t b, double* s, double* y) {
    const std::int64_t d = m.factor.d;
    GroupForms forms;
    double* sum_x = s + 4;
    double* sum_delta_x = sum_x + d;
    double* lower = sum_delta_x + d;
    const std::int64_t end = std::min(n, (b + 1) * rows_per_block);
    for (std::int64_t first = b * rows_per_block; first < end; first += form_rows) {
        const int count = static_cast<int>(std::min<std::int64_t>(form_rows, end - first));
        group_forms(m, x, first, count, y, forms);
        for (int half = 0; half * row_lanes < count; ++half) {
            const GroupDensity density = group_density<true, excess_apart>(m, forms, half);
            for (int l = 0; l < row_lanes && half * row_lanes + l < count; ++l) {
                const int r = half * row_lanes + l;
                const double* row = x + (first + r) * d;
                if (!forms_finite(forms, r)) {
                    throw std::domain_error(
                        std::string(row_finite(row, d) ? "X: row " : "X must hold finite numbers only: row ") +
                        std::to_string(first + r) +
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
    }
}

QEL_FORCE_INLINE void block_sums(const MultivariateNig& m, const double* x, std::int64_t n, bool second_moments,
                                 std::int64_t b, double* s, double* y) {
    if (m.excess_apart) {
        block_sums_of<true>(m, x, n, second_moments, b, s, y);
    } else {
        block_sums_of<false>(m, x, n, second_moments, b, s, y);
    }
}

}  // namespace

std::int64_t multivariate_sums_width(std::int64_t d, bool second_moments) {
    return 4 + 2 * d + (second_moments ? d * (d + 1) / 2 : 0);
}

void multivariate_sum_blocks(const MultivariateNig& m, const double* x, std::int64_t n, bool second_moments,
                             double* out) {
    const std::int64_t d = m.factor.d;
    blocked_partials(multivariate_blocks(n), multivariate_sums_width(d, second_moments), out,
                     [&m, x, n, d, second_moments](std::int64_t b, double* s) QEL_INLINE_BODY {
                         FormsScratch y(d);
                         block_sums(m, x, n, second_moments, b, s, y.data());
                     });
}

MultivariateSums multivariate_sums_of_total(const double* total, std::int64_t d, bool second_moments) {
    MultivariateSums out;
    out.n = static_cast<std::int64_t>(total[0]);
    out.sum_delta = total[1];
    out.sum_eta = total[2];
    out.log_likelihood = total[3];
    out.sum_x.assign(total + 4, total + 4 + d);
    out.sum_delta_x.assign(total + 4 + d, total + 4 + 2 * d);
    if (second_moments) {
        out.sum_delta_xx.assign(static_cast<std::size_t>(d * d), 0.0);
        symmetric_from_lower(total + 4 + 2 * d, d, out.sum_delta_xx.data());
    }
    return out;
}

MultivariateSums multivariate_sums(const MultivariateNig& m, const double* x, std::int64_t n, bool second_moments) {
    const std::int64_t d = m.factor.d;
    const std::vector<double> total =
        blocked_total(multivariate_blocks(n), multivariate_sums_width(d, second_moments),
                      [&m, x, n, d, second_moments](std::int64_t b, double* s) QEL_INLINE_BODY {
                          FormsScratch y(d);
                          block_sums(m, x, n, second_moments, b, s, y.data());
                      });
    return multivariate_sums_of_total(total.data(), d, second_moments);
}

}  // namespace qel
