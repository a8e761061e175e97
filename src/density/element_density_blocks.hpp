#pragma once
// The batch path of pdf and logpdf where every element carries its own
// parameters (a, b, loc, scale): the density's lanes (density_lanes.hpp) with
// each lane's shape constants computed for the lane's own shape
// (parameters/shape_constants.hpp), no record and no grouping by shape.  A
// lane's constants are the very doubles a record of its shape holds and its
// arithmetic that of the one-set loop (density_blocks.hpp), so an element
// gives what a record of its parameters gives, bit for bit, whatever the
// other elements are.  An element outside the family (find_violation) gives
// NaN.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "../arrays/strided_values.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../parameters/parameters.hpp"
#include "../parameters/shape_constants.hpp"
#include "../parameters/standard_shape.hpp"
#include "../special/force_inline.hpp"
#include "density.hpp"
#include "density_blocks.hpp"
#include "density_lanes.hpp"

namespace qel {

// The five inputs of every element, broadcast to one length.
struct ElementInputs {
    StridedValues x;
    StridedValues a;
    StridedValues b;
    StridedValues loc;
    StridedValues scale;
};

namespace element_density {

// The parameters an element outside the family takes in its lane, so that
// the lane's arithmetic stays on ordinary numbers (its result is NaN
// whatever the lane computes): a shape whose every point is a s > 1.
constexpr double stand_in_a = 2.0;

// pdf_at (log = false) or logpdf_at for the element's own parameters, in
// the family, where its lane cannot take it.
template <bool log>
QEL_NOINLINE inline double scalar_density(double x, double a, double b, double loc, double scale, double inv_scale,
                                          double log_scale) {
    const StandardShape shape = make_standard_shape(a, b);
    return log ? placed_logpdf(shape, x, loc, scale, inv_scale, log_scale)
               : placed_pdf(shape, x, loc, scale, inv_scale);
}

}  // namespace element_density

// The placed density (log = false) or its log over the elements of a
// call, a block of the loop's lanes at a time (the loop hands it `width`
// elements).  same_shape: a and b are one pair for every element, whose
// constants are worked out once.
template <bool log, bool same_shape>
class ElementDensityBlocks {
public:
    // How many elements the loop hands each call.
    static constexpr int width = density_lanes_for<LoopBuild::avx512>;

    ElementDensityBlocks(const ElementInputs& in, double* out)
        : in_(in), out_(out), shape_(make_standard_shape(same_shape ? in.a[0] : 1.0, same_shape ? in.b[0] : 0.0)),
          shape_lanes_(shape_), one_scale_(make_parameters(shape_.a, shape_.b, 0.0, in.scale[0])) {}

    template <LoopBuild build>
    QEL_FORCE_INLINE void operator()(std::int64_t begin, std::int64_t end, LoopBuildTag<build> tag) const {
        using V = LanesOf<density_lanes_for<build>>;
        for (std::int64_t first = begin; first < end; first += width_of<V>) {
            block<V>(first, static_cast<int>(std::min<std::int64_t>(end - first, width_of<V>)), tag);
        }
    }

private:
    // The count (1 to the lanes' width) elements from first; a short block
    // fills its other lanes with the first element and leaves their results
    // unwritten.
    template <class V, LoopBuild build>
    QEL_FORCE_INLINE void block(std::int64_t first, int count, LoopBuildTag<build> tag) const {
        constexpr int w = width_of<V>;
        double x[w];
        double a[w];
        double b[w];
        double loc[w];
        double scale[w];
        bool valid[w];
        for (int l = 0; l < w; ++l) {
            const std::int64_t i = first + (l < count ? l : 0);
            x[l] = in_.x[i];
            a[l] = same_shape ? shape_.a : in_.a[i];
            b[l] = same_shape ? shape_.b : in_.b[i];
            loc[l] = in_.loc[i];
            scale[l] = in_.scale[i];
            valid[l] = !find_violation(a[l], b[l], loc[l], scale[l]);
        }
        // The lanes' own values for those outside the family.
        double lane_a[w];
        double lane_b[w];
        double lane_scale[w];
        for (int l = 0; l < w; ++l) {
            lane_a[l] = valid[l] ? a[l] : element_density::stand_in_a;
            lane_b[l] = valid[l] ? b[l] : 0.0;
            lane_scale[l] = valid[l] ? scale[l] : 1.0;
        }
        double inv_scale[w];
        double log_scale[w];
        if (in_.scale.uniform()) {
            store_lanes(inv_scale, broadcast<V>(one_scale_.inv_scale));
            store_lanes(log_scale, broadcast<V>(one_scale_.log_scale));
        } else {
            const V scales = load_lanes<V>(lane_scale);
            store_lanes(inv_scale, 1.0 / scales);
            if constexpr (log) {
                store_lanes(log_scale, log_of_scale(scales));
            }
        }
        const auto point = [&](int l) QEL_INLINE_BODY {
            return PlacedPoint{x[l], loc[l], scale[l], inv_scale[l], log ? log_scale[l] : 0.0, valid[l]};
        };
        const auto scalar = [&](int l) QEL_INLINE_BODY {
            return valid[l] ? element_density::scalar_density<log>(x[l], a[l], b[l], loc[l], scale[l], inv_scale[l],
                                                                   log ? log_scale[l] : 0.0)
                            : std::numeric_limits<double>::quiet_NaN();
        };
        double result[w];
        if constexpr (same_shape) {
            placed_density_block<log>(shape_lanes_.at<w>(), count, point, scalar, result, tag);
        } else {
            const ShapeLanesOf<V> k = shape_constants(load_lanes<V>(lane_a), load_lanes<V>(lane_b));
            placed_density_block<log>(k, count, point, scalar, result, tag);
        }
        for (int l = 0; l < count; ++l) {
            out_[first + l] = result[l];
        }
    }

    ElementInputs in_;
    double* out_;
    // The one pair's, for same_shape (a valid pair's: a call whose one pair
    // is not gives NaN without the loop).
    StandardShape shape_;
    ShapeLanesAtEveryWidth shape_lanes_;
    // The scale's reciprocal and log where it is one for every element.
    Parameters one_scale_;
};

// The elements [0, n) of `in` to out, on the element loop.
template <bool log, bool same_shape>
void run_element_density(std::int64_t n, const ElementInputs& in, double* out) {
    const ElementDensityBlocks<log, same_shape> blocks(in, out);
    capturing_parallel_for_blocks(n, blocks.width, [blocks](std::int64_t begin, std::int64_t end, auto build)
                                                       QEL_INLINE_BODY { blocks(begin, end, build); });
}

}  // namespace qel
