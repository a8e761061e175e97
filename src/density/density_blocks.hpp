#pragma once
// The batch path of pdf and logpdf: the placed density over a block of
// lane_count elements, the ordinary ones in lanes (density_lanes.hpp) and
// the others by the scalar kernel.  A short block (the end of an array, or
// a single value) fills its missing lanes with a copy of its first element
// and leaves their results unwritten, so every element goes through the same
// lane arithmetic wherever it lies and whatever its neighbours: its value is
// the same alone or inside any array, and on any number of threads.

#include <cstdint>
#include <limits>

#include "../arrays/strided_values.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../parameters/parameters.hpp"
#include "../parameters/standardised.hpp"
#include "../special/force_inline.hpp"
#include "density.hpp"
#include "density_lanes.hpp"

namespace qel {

// One element: its point and its placement.
struct PlacedPoint {
    double x;
    double loc;
    double scale;
    double inv_scale;
    double log_scale;  // only for the log
    bool valid;        // false: the scalar kernel's answer, whatever it is
};

// The placed density (log = false) or its log for the block's `count`
// elements (1 to lane_count): element l at point(l), and scalar(l) its value
// by the scalar kernel, asked only for the lanes that are not ordinary.
// The results go to result[0, count).
template <bool log, class Point, class Scalar>
QEL_FORCE_INLINE void placed_density_block(const ShapeLanes& k, int count, const Point& point, const Scalar& scalar,
                                           double (&result)[lane_count]) {
    double y[lane_count];
    double y_error[lane_count];
    double placement[lane_count];
    LaneMask valid;
    for (int l = 0; l < lane_count; ++l) {
        const PlacedPoint p = point(l < count ? l : 0);
        // As placed_pdf and placed_logpdf take it; a scale whose reciprocal
        // overflows is the scalar kernel's.
        y[l] = standardised_as<false>(p.x, p.loc, p.scale, p.inv_scale);
        y_error[l] = standardised_error_as<false>(p.x, y[l], p.loc, p.scale, p.inv_scale);
        placement[l] = log ? p.log_scale : p.inv_scale;
        valid[l] = p.valid && !by_quotient(p.inv_scale) ? -1 : 0;
    }
    const DensityLanes d = standard_density_lanes<log>(k, exact_sum(load_lanes(y), load_lanes(y_error)));
    LaneMask ordinary = d.ordinary & valid;
    if constexpr (log) {
        store_lanes(result, d.value - load_lanes(placement));
    } else {
        // A density below the normal doubles is the scalar kernel's: it
        // may take it through its log.
        ordinary &= d.value >= std::numeric_limits<double>::min();
        store_lanes(result, d.value * load_lanes(placement));
    }
    if (every_lane(ordinary)) [[likely]] {
        return;
    }
    for (int l = 0; l < count; ++l) {
        if (!ordinary[l]) {
            result[l] = scalar(l);
        }
    }
}

// pdf_at (log = false) or logpdf_at of one parameter set over the elements
// [begin, end) of x, at most lane_count of them, to out; a set outside the
// family takes the scalar kernel throughout.
template <bool log>
class DensityBlocks {
public:
    explicit DensityBlocks(const Parameters& p) : p_(&p), k_(shape_lanes(p.shape)) {}

    QEL_FORCE_INLINE void operator()(const StridedValues& x, double* out, std::int64_t begin,
                                     std::int64_t end) const {
        const Parameters& p = *p_;
        const auto point = [&](int l) QEL_INLINE_BODY {
            return PlacedPoint{x[begin + l], p.loc, p.scale, p.inv_scale, p.log_scale, p.valid};
        };
        const auto scalar = [&](int l) QEL_INLINE_BODY {
            return log ? logpdf_at(p, x[begin + l]) : pdf_at(p, x[begin + l]);
        };
        double result[lane_count];
        const int count = static_cast<int>(end - begin);
        placed_density_block<log>(k_, count, point, scalar, result);
        for (int l = 0; l < count; ++l) {
            out[begin + l] = result[l];
        }
    }

private:
    const Parameters* p_;
    ShapeLanes k_;
};

// blocks over the n values of `in` to `out`, lane_count at a time on the
// element loop: for every caller of the batch path.
template <bool log>
void run_density_blocks(std::int64_t n, const StridedValues& in, double* out, const DensityBlocks<log>& blocks) {
    capturing_parallel_for_blocks(n, lane_count, [in, out, blocks](std::int64_t begin, std::int64_t end)
                                                     QEL_INLINE_BODY { blocks(in, out, begin, end); });
}

}  // namespace qel
