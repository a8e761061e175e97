#pragma once
// The one evaluator of ppf and isf on a valid record with a tail table,
// for a block of probabilities or for one.  Each lane's target tail (p, or
// 1 - p above 1/2, on its own side) and its log in lanes; its piece found on
// its own; the pieces' inverse series and then their ratio series summed
// side by side (chebyshev::evaluate_lanes), the log density from the
// density's lanes, and the table's one Newton step on log f + h in lanes.
// The points the lanes do not settle (no piece holds the target, the
// series' start lies outside its piece or more than 1e-8 from the target,
// the density's lanes do not take it) take the table's scalar steps or the
// grid, and p outside (0, 1) and NaN the rules of ppf_at and isf_at.  Which
// of these a probability takes depends on it alone, and a lane's value is
// the same at every width and in every build, so a probability gives the
// same double alone (ppf_at and isf_at run it as a block of one) and in any
// array, at any chunking and thread count.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "../arrays/strided_values.hpp"
#include "../density/density_blocks.hpp"
#include "../density/density_lanes.hpp"
#include "../lanes/lane_exp.hpp"
#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../quantile/tail_quantile.hpp"
#include "../special/force_inline.hpp"
#include "../tail_table/chebyshev.hpp"
#include "../tail_table/tail_table.hpp"
#include "qel.hpp"
#include "quantiles.hpp"

namespace qel {

// The quantile of P(X <= x) = p (survival false) or P(X > x) = p.
template <bool survival>
class QuantileBlocks {
public:
    // The elements the loop hands each call: a block of the widest build.
    static constexpr int width = density_lanes_for<LoopBuild::avx512>;

    explicit QuantileBlocks(const QEL& q)
        : q_(&q), table_(q.params.valid ? q.tails().table.get() : nullptr), loc_(q.params.loc),
          scale_(q.params.scale) {}

    // The same for a valid standardised record moved to loc and scale, as
    // the drop-in moves it, with SciPy's ends: ppf(0) = -inf, ppf(1) = inf,
    // NaN outside [0, 1] (isf's are already SciPy's).
    static QuantileBlocks placed(const QEL& q, double loc, double scale) {
        QuantileBlocks blocks(q);
        blocks.loc_ = loc;
        blocks.scale_ = scale;
        blocks.scipy_ends_ = true;
        return blocks;
    }

    // Without a table the caller runs per_element on each value.
    bool has_table() const { return table_ != nullptr; }

    // The method's kernel, for a record without a table.
    double per_element(double p) const { return survival ? isf_at(*q_, p) : ppf_at(*q_, p); }

    // One probability: a block of one.
    double one(double p) const {
        return run_block_of_one(*this, p);
    }

    template <LoopBuild build>
    QEL_FORCE_INLINE void operator()(const StridedValues& x, double* out, std::int64_t begin, std::int64_t end,
                                     LoopBuildTag<build>) const {
        constexpr int lanes = density_lanes_for<build>;
        for (std::int64_t first = begin; first < end; first += lanes) {
            block<lanes>(x, out, first, static_cast<int>(std::min<std::int64_t>(end - first, lanes)));
        }
    }

private:
    // Whether p's target lies on the upper tail: above 1/2 for ppf, at or
    // below it for isf.
    static bool upper_side(double p) { return survival ? p <= 0.5 : p > 0.5; }

    // A lane the lanes do not settle.
    double settled_apart(double p, double log_target, const TablePiece* piece) const {
        if (!(p > 0.0 && p < 1.0)) {
            if (survival) {
                return isf_at(*q_, p);  // inf, -inf or NaN: where loc and scale move nothing
            }
            if (scipy_ends_) {
                constexpr double inf = std::numeric_limits<double>::infinity();
                return p == 0.0 ? -inf : p == 1.0 ? inf : std::numeric_limits<double>::quiet_NaN();
            }
            return ppf_at(*q_, p);
        }
        const bool upper = upper_side(p);
        double y = std::numeric_limits<double>::quiet_NaN();
        if (piece != nullptr) {
            y = quantile_in_piece(*table_, upper ? table_->upper : table_->lower, *piece, log_target);
        }
        if (std::isnan(y)) {
            y = standard_quantile(q_->tails().grid, p <= 0.5 ? p : 1.0 - p, upper);
        }
        return loc_ + scale_ * y;
    }

    // The block of `count` probabilities from first (1 to lanes); a short
    // block's other lanes repeat its first.
    template <int lanes>
    QEL_FORCE_INLINE void block(const StridedValues& x, double* out, std::int64_t first, int count) const {
        using V = LanesOf<lanes>;
        using M = MaskOf<V>;
        double p[lanes];
        double target[lanes];
        M upper;
        M regular;  // p in (0, 1)
        for (int l = 0; l < lanes; ++l) {
            const double v = x[first + (l < count ? l : 0)];
            const bool inside = v > 0.0 && v < 1.0;
            p[l] = v;
            target[l] = inside ? (v <= 0.5 ? v : 1.0 - v) : 0.5;
            upper[l] = upper_side(v) ? -1 : 0;
            regular[l] = inside ? -1 : 0;
        }
        const V log_target = lane_log_positive(load_lanes<V>(target));
        double log_targets[lanes];
        store_lanes(log_targets, log_target);

        const TablePiece* pieces[lanes];
        const double* inverse[lanes];
        const double* ratio[lanes];
        double u[lanes];
        double middle[lanes];
        double inv_half[lanes];
        double inner[lanes];
        double outer[lanes];
        M covered;
        for (int l = 0; l < lanes; ++l) {
            const TablePiece* piece = nullptr;
            if (l >= count) {
                piece = pieces[0];
            } else if (regular[l]) {
                piece = quantile_piece(upper[l] ? table_->upper : table_->lower, log_targets[l]);
            }
            pieces[l] = piece;
            const TablePiece& held = piece != nullptr ? *piece : no_piece;
            u[l] = piece != nullptr ? inverse_coordinate(held, log_targets[l]) : 0.0;
            inverse[l] = held.inverse.data();
            ratio[l] = held.ratio.data();
            middle[l] = held.middle;
            inv_half[l] = held.inv_half;
            inner[l] = held.inner;
            outer[l] = held.outer;
            covered[l] = piece != nullptr ? -1 : 0;
        }

        // The start, y in log f(y) + h(y) = log target, and one Newton step,
        // as quantile_in_piece's first.
        const V y0 = chebyshev::evaluate_lanes<V>(inverse, load_lanes<V>(u));
        const V h = chebyshev::evaluate_lanes<V>(ratio, (y0 - load_lanes<V>(middle)) * load_lanes<V>(inv_half));
        const DensityLanesOf<V> d = standard_density_lanes<true>(table_->lanes.template at<lanes>(),
                                                                SumOf<V>{y0, broadcast<V>(0.0)});
        const V g = (d.value + h) - log_target;
        // -sign, with sign that of d log tail / dy: -1 on the upper side.
        const V minus_sign = select(upper, broadcast<V>(1.0), broadcast<V>(-1.0));
        const V step = minus_sign * g * lane_exp(h);
        const V in = load_lanes<V>(inner);
        const V out_end = load_lanes<V>(outer);
        const M within = select(upper, lane_at_least(y0, in) & lane_at_most(y0, out_end),
                                lane_at_most(y0, in) & lane_at_least(y0, out_end));
        const M ordinary = regular & covered & within & d.ordinary & lane_at_most(lane_abs(g), 1e-8) &
                           lane_at_most(lane_abs(h), lane_exp_highest);
        double result[lanes];
        store_lanes(result, loc_ + scale_ * (y0 + step));
        if (!every_lane(ordinary)) [[unlikely]] {
            for (int l = 0; l < count; ++l) {
                if (!ordinary[l]) {
                    result[l] = settled_apart(p[l], log_targets[l], pieces[l]);
                }
            }
        }
        for (int l = 0; l < count; ++l) {
            out[first + l] = result[l];
        }
    }

    const QEL* q_;
    const TailTable* table_;
    double loc_;
    double scale_;
    bool scipy_ends_ = false;
};

}  // namespace qel
