#pragma once
// The batch path of cdf, sf, logcdf and logsf on a record with a tail table
// (tail_table.hpp): a block of as many elements as the density's lanes, each
// point's piece found on its own, the pieces' series summed side by side in
// lanes by Clenshaw's recurrence (the table's own operations) and the
// density from the density's lanes (density_lanes.hpp).  A tail is then
// f(y) exp(h(y)), its log log f(y) + h(y), as table_tail and table_log_tail
// form them but with the lanes' density and exp, which may differ from the
// scalar ones in the last digits, within the tails' bars.  Points that the
// table does not cover or that the density's lanes do not take are the
// per-element kernel's.  A value does not depend on its neighbours
// nor on the build of the loops.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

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

// What a point on a side without pieces reads, harmlessly (it is the
// per-element kernel's).
inline const TablePiece no_piece{};

// The method: P(Y <= y) (lower) or P(Y > y), and whether its log.
template <bool lower, bool log>
class TailBlocks {
public:
    static constexpr int width = density_lanes_for<LoopBuild::avx512>;

    // After the call's expect_values: the table, if the record has one now.
    explicit TailBlocks(const QEL& q) : q_(&q), table_(q.params.valid ? q.table() : nullptr) {
        if (table_ != nullptr) {
            median_ = q.tails().median;
            shape_.emplace(table_->shape);
        }
    }

    // Without a table (a record that answers a handful of values, or whose
    // shape gets none) the caller runs per_element on each value, with
    // nothing laid out for lanes.
    bool has_table() const { return table_ != nullptr; }

    QEL_FORCE_INLINE double per_element(double v) const {
        if constexpr (lower) {
            return log ? logcdf_at(*q_, v) : cdf_at(*q_, v);
        } else {
            return log ? logsf_at(*q_, v) : sf_at(*q_, v);
        }
    }

    // For a record with a table.
    template <LoopBuild build>
    QEL_FORCE_INLINE void operator()(const StridedValues& x, double* out, std::int64_t begin, std::int64_t end,
                                     LoopBuildTag<build>) const {
        using V = LanesOf<density_lanes_for<build>>;
        constexpr int lanes = width_of<V>;
        const ShapeLanesOf<V>& k = shape_->template at<lanes>();
        const Parameters& p = q_->params;
        for (std::int64_t first = begin; first < end; first += lanes) {
            const int count = static_cast<int>(std::min<std::int64_t>(end - first, lanes));
            double y[lanes];
            double t[lanes];
            const double* series[lanes];
            MaskOf<V> covered;
            MaskOf<V> own;  // the method's own side: its tail itself
            for (int l = 0; l < lanes; ++l) {
                const double v = standardised(x[first + (l < count ? l : 0)], p.loc, p.scale, p.inv_scale);
                const bool below = v < median_;
                const TableSide& side = below ? table_->lower : table_->upper;
                const bool in = side.covers(v);
                // A point the table does not cover takes the first piece
                // at the median, harmlessly, and the kernel's value.
                const TablePiece& piece = side.pieces.empty() ? no_piece : side.pieces[in ? piece_of(side, v) : 0];
                y[l] = in ? v : median_;
                t[l] = in ? (v - piece.middle) * piece.inv_half : 0.0;
                series[l] = piece.ratio.data();
                covered[l] = in ? -1 : 0;
                own[l] = below == lower ? -1 : 0;
            }
            // Each lane's coefficients gathered from its own piece.
            const V h = chebyshev::evaluate_with(
                [&series](std::size_t j) QEL_INLINE_BODY {
                    V c;
                    for (int l = 0; l < lanes; ++l) {
                        c[l] = series[l][j];
                    }
                    return c;
                },
                load_lanes<V>(t));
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
                ordinary = d.ordinary & covered & (own | (log_tail >= lane_exp_lowest));
                store_lanes(result, select(own, log_tail, log1p));
            } else {
                const DensityLanesOf<V> d = standard_density_lanes<false>(k, point);
                ordinary = d.ordinary & covered & (d.value >= std::numeric_limits<double>::min()) &
                           (lane_abs(h) <= lane_exp_highest);
                const V tail = d.value * lane_exp(h);
                store_lanes(result, select(own, tail, 1.0 - tail));
            }
            if (!every_lane(ordinary)) [[unlikely]] {
                for (int l = 0; l < count; ++l) {
                    if (!ordinary[l]) {
                        result[l] = per_element(x[first + l]);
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
    double median_ = 0.0;
    std::optional<ShapeLanesAtEveryWidth> shape_;
};

}  // namespace qel
