#pragma once
// The one evaluator of cdf, sf, logcdf and logsf on a valid record, for a
// block of points or for one: where the shape's tail table (tail_table.hpp)
// holds a point, its tail is f(y) exp(h(y)) (its log log f(y) + h(y)), with
// each point's piece found on its own, the pieces' series summed side by
// side in lanes by Clenshaw's recurrence and the density from the density's
// lanes (density_lanes.hpp); elsewhere (beyond the table's reach, in a
// piece the grid answers, at a point the density's lanes do not take, NaN)
// the grid method, chosen by the point.  A lane's value is the same at
// every width and in every build of the loops, so a point gives the same
// double alone (the scalar kernels run it as a block of one in the portable
// build's lanes) and inside any array, at any chunking and thread count.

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
#include "../parameters/standardised.hpp"
#include "../special/force_inline.hpp"
#include "../tail_table/chebyshev.hpp"
#include "../tail_table/tail_table.hpp"
#include "cumulative.hpp"
#include "qel.hpp"
#include "tails.hpp"

namespace qel {

// The method: P(Y <= y) (lower) or P(Y > y), and whether its log.
template <bool lower, bool log>
class TailBlocks {
public:
    static constexpr int width = density_lanes_for<LoopBuild::avx512>;

    explicit TailBlocks(const QEL& q)
        : q_(&q), table_(q.params.valid ? q.tails().table.get() : nullptr), loc_(q.params.loc),
          scale_(q.params.scale), inv_scale_(q.params.inv_scale) {}

    // The same for points given on the record's standardised variable, of
    // a valid record.
    static TailBlocks standard(const QEL& q) { return placed(q, 0.0, 1.0, 1.0, false); }

    // The same for a valid standardised record moved to loc and scale, as
    // the drop-in moves it (inv_scale is 1 / scale), with NaN for NaN points
    // where `nan_for_nan` (SciPy's convention) and else cdf_at's error.
    static TailBlocks placed(const QEL& q, double loc, double scale, double inv_scale, bool nan_for_nan) {
        TailBlocks blocks(q);
        blocks.loc_ = loc;
        blocks.scale_ = scale;
        blocks.inv_scale_ = inv_scale;
        blocks.nan_for_nan_ = nan_for_nan;
        return blocks;
    }

    // Without a table (invalid parameters, or a shape that gets none) the
    // caller runs per_element on each value, with nothing laid out for
    // lanes.
    bool has_table() const { return table_ != nullptr; }

    // The grid method, for a record without a table.
    QEL_FORCE_INLINE double per_element(double v) const {
        if constexpr (lower) {
            return log ? grid_logcdf_at(*q_, v) : grid_cdf_at(*q_, v);
        } else {
            return log ? grid_logsf_at(*q_, v) : grid_sf_at(*q_, v);
        }
    }

    // The grid method at a standardised y the table does not hold (as
    // per_element would take its x).
    double grid_at(double y) const {
        if (nan_for_nan_ && std::isnan(y)) {
            return y;
        }
        const Tails& t = q_->tails();
        if constexpr (lower) {
            return log ? standard_logcdf(t, y) : standard_cdf_checked(t, y);
        } else {
            return log ? standard_logsf(t, y) : standard_sf(t, y);
        }
    }

    // One value, on a record with a table: a block of one.
    double one(double v) const {
        return run_block_of_one(*this, v);
    }

    // For a record with a table.
    template <LoopBuild build>
    QEL_FORCE_INLINE void operator()(const StridedValues& x, double* out, std::int64_t begin, std::int64_t end,
                                     LoopBuildTag<build>) const {
        using V = LanesOf<density_lanes_for<build>>;
        constexpr int lanes = width_of<V>;
        const ShapeLanesOf<V>& k = table_->lanes.template at<lanes>();
        const double median = table_->median;
        for (std::int64_t first = begin; first < end; first += lanes) {
            const int count = static_cast<int>(std::min<std::int64_t>(end - first, lanes));
            double standard[lanes];
            double y[lanes];
            double t[lanes];
            const double* series[lanes];
            MaskOf<V> covered;
            MaskOf<V> own;  // the method's own side: its tail itself
            for (int l = 0; l < count; ++l) {
                const double v = standardised(x[first + l], loc_, scale_, inv_scale_);
                standard[l] = v;
                const bool below = v < median;
                const TablePiece* held = (below ? table_->lower : table_->upper).piece_at(v);
                const TablePiece& piece = held != nullptr ? *held : no_piece;
                y[l] = held != nullptr ? v : median;
                t[l] = held != nullptr ? (v - piece.middle) * piece.inv_half : 0.0;
                series[l] = piece.ratio.data();
                covered[l] = held != nullptr ? -1 : 0;
                own[l] = below == lower ? -1 : 0;
            }
            // A short block's other lanes repeat its first point, without
            // looking its piece up again.
            for (int l = count; l < lanes; ++l) {
                standard[l] = standard[0];
                y[l] = y[0];
                t[l] = t[0];
                series[l] = series[0];
                covered[l] = covered[0];
                own[l] = own[0];
            }
            const V h = chebyshev::evaluate_lanes<V>(series, load_lanes<V>(t));
            const SumOf<V> point{load_lanes<V>(y), broadcast<V>(0.0)};
            double result[lanes];
            MaskOf<V> ordinary;
            if constexpr (log) {
                const DensityLanesOf<V> d = standard_density_lanes<true>(k, point);
                const V log_tail = d.value + h;
                // The other side's log1p(-tail), tail at most about 1/2:
                // log(w) for w = 1 - tail, less the rounding of w relative
                // to itself, which leaves it within a few units in the last
                // place (and -tail where w rounds to 1).
                const V minus_tail = -lane_exp(log_tail);
                const V w = 1.0 + minus_tail;
                const V log1p = lane_log(w) - ((w - 1.0) - minus_tail) / w;
                ordinary = d.ordinary & covered & (own | lane_at_least(log_tail, lane_exp_lowest));
                store_lanes(result, select(own, log_tail, log1p));
            } else {
                const DensityLanesOf<V> d = standard_density_lanes<false>(k, point);
                ordinary = d.ordinary & covered & lane_at_least(d.value, std::numeric_limits<double>::min()) &
                           lane_at_most(lane_abs(h), lane_exp_highest);
                const V tail = d.value * lane_exp(h);
                store_lanes(result, select(own, tail, 1.0 - tail));
            }
            if (!every_lane(ordinary)) [[unlikely]] {
                for (int l = 0; l < count; ++l) {
                    if (!ordinary[l]) {
                        result[l] = grid_at(standard[l]);
                    }
                }
            }
            for (int l = 0; l < count; ++l) {
                out[first + l] = result[l];
            }
        }
    }

private:
    const QEL* q_;
    const TailTable* table_;
    double loc_;
    double scale_;
    double inv_scale_;
    bool nan_for_nan_ = false;
};

}  // namespace qel
