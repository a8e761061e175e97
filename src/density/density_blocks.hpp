#pragma once
// The batch path of pdf and logpdf: the placed density over a block of as
// many elements as the lanes' width (8, 16 or 32), the ordinary ones in
// lanes (density_lanes.hpp) and the others by the scalar kernel.  A short
// block (the end of an array, or a single value) fills its missing lanes
// with a copy of its first element and leaves their results unwritten, so
// every element goes through the same lane arithmetic wherever it lies and
// whatever its neighbours: its value is the same alone or inside any array,
// and on any number of threads.

#include <cmath>
#include <cstdint>
#include <limits>

#include "../arrays/partition_by_distance.hpp"
#include "../arrays/strided_values.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../parallel/hardware_fma.hpp"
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

// A block's standardised points y + y_error, lane l from point(l) for the
// block's `count` elements and from point(0) beyond them, and what places
// them: each lane's log scale (log = true) or reciprocal scale; valid where
// the element's parameters are in the family and its scale's reciprocal a
// double (by_quotient: the scalar kernel's otherwise).  Left in memory for
// the caller to load where it needs them: held in registers along the
// density's long chain they would only spill.
template <class V>
struct PlacedLanesOf {
    double y[width_of<V>];
    double y_error[width_of<V>];
    double placement[width_of<V>];
    MaskOf<V> valid;
};

template <bool log, class V, class Point>
QEL_FORCE_INLINE void place_lanes(int count, const Point& point, PlacedLanesOf<V>& placed) {
    for (int l = 0; l < width_of<V>; ++l) {
        const PlacedPoint p = point(l < count ? l : 0);
        // As placed_pdf and placed_logpdf take it.
        placed.y[l] = standardised_as<false>(p.x, p.loc, p.scale, p.inv_scale);
        placed.y_error[l] = standardised_error_as<false>(p.x, placed.y[l], p.loc, p.scale, p.inv_scale);
        placed.placement[l] = log ? p.log_scale : p.inv_scale;
        placed.valid[l] = p.valid && !by_quotient(p.inv_scale) ? -1 : 0;
    }
}

template <class V>
QEL_FORCE_INLINE SumOf<V> placed_points(const PlacedLanesOf<V>& placed) {
    return exact_sum(load_lanes<V>(placed.y), load_lanes<V>(placed.y_error));
}

// The placed density (log = false) or its log for the block's `count`
// elements (1 to the lanes' width): element l at point(l), and scalar(l) its
// value by the scalar kernel, asked only for the lanes that are not ordinary.
// The results go to result[0, count).  A loop asked for one side of a s = 1
// (density_lanes.hpp) passes its build, for the blocks that need both.
template <bool log, DensitySide side = DensitySide::either, class V, class Point, class Scalar,
          class Tag = LoopBuildTag<LoopBuild::portable>>
QEL_FORCE_INLINE void placed_density_block(const ShapeLanesOf<V>& k, int count, const Point& point,
                                           const Scalar& scalar, double (&result)[width_of<V>], Tag tag = {}) {
    PlacedLanesOf<V> placed;
    place_lanes<log>(count, point, placed);
    const DensityLanesOf<V> d = standard_density_lanes_on<side, log>(k, placed_points(placed), tag);
    MaskOf<V> ordinary = d.ordinary & placed.valid;
    if constexpr (log) {
        store_lanes(result, d.value - load_lanes<V>(placed.placement));
    } else {
        // A density below the normal doubles is the scalar kernel's: it
        // may take it through its log.
        ordinary &= lane_at_least(d.value, std::numeric_limits<double>::min());
        store_lanes(result, d.value * load_lanes<V>(placed.placement));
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

// The lanes each build of the element loops takes: as many as keep the
// processor busy along the density's long chain of dependent steps without
// spilling its registers: eight where they are SSE2 pairs (the portable
// build), sixteen in ymm registers (AVX2), thirty-two in zmm (AVX-512).  A
// lane's value is the same whatever the width, so the builds still agree
// bit for bit.
template <LoopBuild build>
constexpr int density_lanes_for = build == LoopBuild::avx512 ? 32 : build == LoopBuild::avx2_fma ? 16 : 8;

// One shape in every lane, at each build's width.
class ShapeLanesAtEveryWidth {
public:
    explicit ShapeLanesAtEveryWidth(const StandardShape& shape)
        : narrow_(shape_lanes<LanesOf<8>>(shape)), middle_(shape_lanes<LanesOf<16>>(shape)),
          wide_(shape_lanes<LanesOf<32>>(shape)) {}

    template <int lanes>
    QEL_FORCE_INLINE const ShapeLanesOf<LanesOf<lanes>>& at() const {
        if constexpr (lanes == 8) {
            return narrow_;
        } else if constexpr (lanes == 16) {
            return middle_;
        } else {
            return wide_;
        }
    }

private:
    ShapeLanesOf<LanesOf<8>> narrow_;
    ShapeLanesOf<LanesOf<16>> middle_;
    ShapeLanesOf<LanesOf<32>> wide_;
};

// Where a < 1 the density takes one form of K1 where a s <= 1 and another
// beyond.  For such shapes a chunk of this many elements whose points lie
// on both sides is taken in an order that puts each side together, so that
// each block of lanes computes one form.  Each lane's arithmetic is its own
// whatever the order, so the values are the same doubles.
constexpr int density_sorted_chunk = 512;
static_assert(density_sorted_chunk <= partition_most, "a chunk the partition takes");

// pdf_at (log = false) or logpdf_at of one parameter set over the elements
// [begin, end) of x to out, in blocks of the lanes the loop's build takes
// (the loop hands it `width` elements at a time); a set outside the family
// takes the scalar kernel throughout.
template <bool log>
class DensityBlocks {
public:
    explicit DensityBlocks(const Parameters& p)
        : width(splits_by_side(p) ? density_sorted_chunk : density_lanes_for<LoopBuild::avx512>), p_(&p),
          shape_(p.shape), by_side_(splits_by_side(p)),
          side_bound_(by_side_ ? p.scale * side_distance(p.shape) : 0.0) {}

    // How many elements the loop hands each call.
    const int width;

    template <LoopBuild build>
    QEL_FORCE_INLINE void operator()(const StridedValues& x, double* out, std::int64_t begin, std::int64_t end,
                                     LoopBuildTag<build> tag) const {
        for (std::int64_t first = begin; first < end; first += density_sorted_chunk) {
            chunk(x, out, first, static_cast<std::int32_t>(std::min<std::int64_t>(end - first, density_sorted_chunk)),
                  tag);
        }
    }

private:
    static bool splits_by_side(const Parameters& p) { return p.valid && !only_above_one(p.shape); }

    template <LoopBuild build>
    QEL_FORCE_INLINE void chunk(const StridedValues& x, double* out, std::int64_t begin, std::int32_t n,
                                LoopBuildTag<build> tag) const {
        const auto same = [begin](std::int64_t j) QEL_INLINE_BODY { return begin + j; };
        std::int32_t order[density_sorted_chunk];
        // With a >= 1 every point is above the bound (a s <= 1 only where s
        // rounds to 1, |y| below about 1e-8, for a = 1: those blocks take
        // both forms).
        const std::int32_t near =
            by_side_ ? partition_by_distance<build>(x, begin, n, p_->loc, side_bound_, order) : 0;
        if (near == 0) {
            in_blocks<DensitySide::above_one>(x, out, n, tag, same);
        } else if (near == n) {
            in_blocks<DensitySide::at_most_one>(x, out, n, tag, same);
        } else {
            // Those within the bound first, those beyond after.  A point on
            // the wrong side by rounding only sends its block to both forms.
            // (Only the scalar kernel's points within the bound can throw,
            // and those run in increasing order: the error is the first's.)
            out_of_line(tag, [&](auto in_build) QEL_INLINE_BODY {
                const auto near_side = [&](std::int64_t j) QEL_INLINE_BODY { return begin + order[j]; };
                const auto far_side = [&](std::int64_t j) QEL_INLINE_BODY { return begin + order[near + j]; };
                in_blocks<DensitySide::at_most_one>(x, out, near, in_build, near_side);
                in_blocks<DensitySide::above_one>(x, out, n - near, in_build, far_side);
            });
        }
    }

    // The n elements element(j), j < n, in that order, in blocks asked for
    // `side`.
    template <DensitySide side, LoopBuild build, class Element>
    QEL_FORCE_INLINE void in_blocks(const StridedValues& x, double* out, std::int64_t n, LoopBuildTag<build> tag,
                                    const Element& element) const {
        using V = LanesOf<density_lanes_for<build>>;
        const Parameters& p = *p_;
        const ShapeLanesOf<V>& k = shape_.at<width_of<V>>();
        for (std::int64_t first = 0; first < n; first += width_of<V>) {
            const auto point = [&](int l) QEL_INLINE_BODY {
                return PlacedPoint{x[element(first + l)], p.loc, p.scale, p.inv_scale, p.log_scale, p.valid};
            };
            const auto scalar = [&](int l) QEL_INLINE_BODY {
                const double at = x[element(first + l)];
                return log ? logpdf_at(p, at) : pdf_at(p, at);
            };
            double result[width_of<V>];
            const int count = static_cast<int>(std::min<std::int64_t>(n - first, width_of<V>));
            placed_density_block<log, side>(k, count, point, scalar, result, tag);
            for (int l = 0; l < count; ++l) {
                out[element(first + l)] = result[l];
            }
        }
    }

    const Parameters* p_;
    ShapeLanesAtEveryWidth shape_;
    bool by_side_;
    // side_distance in x: |x - loc| beyond it is a s > 1.
    double side_bound_;
};

// A batch path's blocks (the density's here, the tails' in
// distribution/tail_blocks.hpp) over the n values of `in` to `out` on the
// element loop, each build in its own width: for every caller of a batch
// path.
template <class Blocks>
void run_blocks(std::int64_t n, const StridedValues& in, double* out, const Blocks& blocks) {
    capturing_parallel_for_blocks(n, blocks.width, [in, out, blocks](std::int64_t begin, std::int64_t end, auto build)
                                                       QEL_INLINE_BODY { blocks(in, out, begin, end, build); });
}

// One value through a batch path's blocks: a block of one, in the portable
// build's lanes.  A lane's value is the same at every width and in every
// build, so this is the double the value gets inside any array.
template <class Blocks>
double run_block_of_one(const Blocks& blocks, double v) {
    double result;
    const StridedValues in{reinterpret_cast<const char*>(&v), sizeof(double)};
    blocks(in, &result, 0, 1, LoopBuildTag<LoopBuild::portable>{});
    return result;
}

}  // namespace qel
