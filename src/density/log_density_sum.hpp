#pragma once
// Sums of log densities over a block of points, for log-likelihoods: each
// point's term as logpdf's batch path gives it (density_blocks.hpp), with
// no array of terms written.  With a variance per point, its log (half of
// it, for the scale sqrt(v)) comes from products: the variances multiplied
// in each slot, the product's binary exponent taken out every few factors,
// and one logarithm per slot at the end; a product of m factors is within m
// roundings of exact, so this loses about as much as adding m rounded logs
// would, at the cost of a multiplication per point.
//
// A block's points are summed into log_sum_slots slots, point i into slot
// i mod log_sum_slots, and the slots' totals are added in slot order: the
// sum is the same in every build of the loops, whatever its lanes' width.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../parameters/parameters.hpp"
#include "../special/force_inline.hpp"
#include "density.hpp"
#include "density_blocks.hpp"
#include "density_lanes.hpp"

namespace qel {

constexpr int log_sum_slots = 32;

namespace log_density_sum_detail {

// Variances the products take: any product of factors_between_splits of
// them, times a mantissa in [1, 2), stays a normal double.
constexpr double variance_lowest = 0x1p-100;
constexpr double variance_highest = 0x1p100;
constexpr int factors_between_splits = 8;

template <class V>
struct SlotsOf {
    V terms;     // the points' log densities, added as they are
    V variance;  // a product of variances, its binary exponent taken out
    V variance_binary;
};

// 0, 1, 2, ... in the lanes.
template <class V>
QEL_FORCE_INLINE V lane_indices() {
    V v;
    for (int l = 0; l < width_of<V>; ++l) {
        v[l] = l;
    }
    return v;
}

}  // namespace log_density_sum_detail

// The longest block: the variances' binary exponents, summed per slot, stay
// far below the 2^24 up to which times_ln2 is exact.
constexpr std::int64_t log_sum_longest_block = 4096;

// The sum over a block of count points (at most log_sum_longest_block) of
// log f(x_i) for the placed density f of p (with_variance = false), or of
// log f(x_i / sqrt(v_i)) - log(v_i) / 2, the log density of x_i scaled by
// sqrt(v_i) (with_variance = true, v = variance).  A term is logpdf's value
// for its point; the sum is NaN where one is (a set outside the family, a
// variance that is not positive).
template <bool with_variance>
class LogDensitySum {
public:
    explicit LogDensitySum(const Parameters& p) : p_(&p), shape_(p.shape) {}

    template <LoopBuild build>
    QEL_FORCE_INLINE double operator()(const double* x, const double* variance, std::int64_t count,
                                       LoopBuildTag<build> tag) const {
        // Each form's loop in a function of its own, so that neither takes
        // registers or layout from the other.
        double sum = 0.0;
        if (only_above_one(p_->shape)) {
            out_of_line(tag, [&](auto in) QEL_INLINE_BODY { sum = on<DensitySide::above_one>(x, variance, count, in); });
        } else {
            out_of_line(tag, [&](auto in) QEL_INLINE_BODY { sum = on<DensitySide::either>(x, variance, count, in); });
        }
        return sum;
    }

private:
    template <DensitySide form, LoopBuild build>
    QEL_FORCE_INLINE double on(const double* x, const double* variance, std::int64_t count,
                               LoopBuildTag<build> tag) const {
        using namespace log_density_sum_detail;
        using V = LanesOf<density_lanes_for<build>>;
        constexpr int width = width_of<V>;
        static_assert(width <= log_sum_slots && log_sum_slots % width == 0, "a lane width the slots divide into");
        constexpr int groups = log_sum_slots / width;
        const Parameters& p = *p_;
        const ShapeLanesOf<V>& k = shape_.at<width>();
        const V zero = broadcast<V>(0.0);
        const V one = broadcast<V>(1.0);
        SlotsOf<V> slots[groups];
        for (SlotsOf<V>& s : slots) {
            s = {zero, one, zero};
        }
        for (std::int64_t first = 0, round = 0; first < count; ++round) {
            for (int g = 0; g < groups && first < count; ++g, first += width) {
                SlotsOf<V>& slot = slots[g];
                const int active = static_cast<int>(std::min<std::int64_t>(count - first, width));
                // A short block (the last) repeats its first point in the
                // lanes past its end, which add nothing.
                double xs[width];
                double vs[width];
                MaskOf<V> in_block = zero == zero;
                if (active == width) [[likely]] {
                    store_lanes(xs, load_lanes<V>(x + first));
                    if constexpr (with_variance) {
                        store_lanes(vs, load_lanes<V>(variance + first));
                    }
                } else {
                    for (int l = 0; l < width; ++l) {
                        const std::int64_t i = first + (l < active ? l : 0);
                        xs[l] = x[i];
                        if constexpr (with_variance) {
                            vs[l] = variance[i];
                        }
                    }
                    in_block = lane_less(lane_indices<V>(), static_cast<double>(active));
                }
                MaskOf<V> placeable = in_block;
                V v = one;
                if constexpr (with_variance) {
                    v = load_lanes<V>(vs);
                    // As x / np.sqrt(v) forms the standardised residual.
                    store_lanes(xs, load_lanes<V>(xs) / lane_sqrt(v));
                    placeable &= lane_at_least(v, variance_lowest) & lane_at_most(v, variance_highest);
                }
                const auto point = [&](int l) QEL_INLINE_BODY {
                    return PlacedPoint{xs[l], p.loc, p.scale, p.inv_scale, p.log_scale, p.valid};
                };
                PlacedLanesOf<V> placed;
                place_lanes<true>(width, point, placed);
                const DensityLanesOf<V> d = standard_density_lanes_on<form, true>(k, placed_points(placed), tag);
                const MaskOf<V> ordinary = d.ordinary & placed.valid & placeable;
                double scalar[width] = {};
                if (!every_lane(ordinary)) [[unlikely]] {
                    for (int l = 0; l < active; ++l) {
                        if (!ordinary[l]) {
                            scalar[l] = logpdf_at(p, xs[l]);
                            if constexpr (with_variance) {
                                scalar[l] -= 0.5 * std::log(vs[l]);
                            }
                        }
                    }
                }
                slot.terms += select(ordinary, d.value - load_lanes<V>(placed.placement), load_lanes<V>(scalar));
                if constexpr (with_variance) {
                    slot.variance *= select(ordinary, v, one);
                    if (round % factors_between_splits == factors_between_splits - 1) {
                        V binary;
                        slot.variance = binary_split(slot.variance, binary);
                        slot.variance_binary += binary;
                    }
                }
            }
        }
        double totals[log_sum_slots];
        for (int g = 0; g < groups; ++g) {
            const SlotsOf<V>& s = slots[g];
            V total = s.terms;
            if constexpr (with_variance) {
                total -= 0.5 * (lane_log(s.variance) + times_ln2(s.variance_binary));
            }
            store_lanes(totals + g * width, total);
        }
        double sum = 0.0;
        for (const double t : totals) {
            sum += t;
        }
        return sum;
    }

    const Parameters* p_;
    ShapeLanesAtEveryWidth shape_;
};

}  // namespace qel
