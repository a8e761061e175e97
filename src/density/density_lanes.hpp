#pragma once
// The standardised density and its log on lanes of points (lanes/), for
// the batch path of pdf and logpdf: the forms of standard_density.hpp, from
// the same templated helpers (standard_density_kernel.hpp), on the points
// where the scalar kernel takes them without a special case.  Each lane
// says whether it is such a point; the others are the caller's, for the
// scalar kernel.
//
// Where a s > 1 the lanes run the scalar kernel's operations in its order,
// with lane_exp and lane_log (each within one unit in the last place) in
// place of libm's exp and log, but for the exponent gamma + b y - a s,
// which they take as a sum of exact parts up to a s = 2^40 (a square root
// and a division fewer) and by the scalar kernel's form beyond; where
// a s <= 1, K1 from the library's rationals written out
// (bessel_k1_at_most_one) in place of the library's call; the log density
// as the log of the whole factor before the exponential, where the scalar
// kernel adds the shape's log of a / pi or of sqrt(a) / pi.  A lane's result
// may therefore differ from the scalar kernel's in its last digits, within
// the density's bars: a few units in the last place of the density, of
// max(1, |log density|) for its log.

#include <cmath>
#include <limits>

#include "../lanes/lane_exp.hpp"
#include "../lanes/lane_log.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../parameters/shape_constants.hpp"
#include "../parameters/standard_shape.hpp"
#include "../special/exact_sum.hpp"
#include "../special/force_inline.hpp"
#include "../special/unit_hypot.hpp"
#include "standard_density_kernel.hpp"

namespace qel {

// The constants of a StandardShape that the lanes need, one per lane: from
// records' shapes (shape_lanes below) or computed for a lane of shapes at
// once (shape_constants), the same doubles either way.
template <class V>
using ShapeLanesOf = ShapeConstantsOf<V>;
using ShapeLanes = ShapeLanesOf<Lanes>;

// Lane l from shape[l].
template <class V = Lanes>
QEL_FORCE_INLINE ShapeLanesOf<V> shape_lanes(const StandardShape* const (&shape)[width_of<V>]) {
    ShapeLanesOf<V> k;
    for (int l = 0; l < width_of<V>; ++l) {
        const StandardShape& s = *shape[l];
        k.a[l] = s.a;
        k.b[l] = s.b;
        k.gamma[l] = s.gamma;
        k.gamma_low[l] = s.gamma_low;
        k.inv_gamma[l] = s.inv_gamma;
        k.inv_a[l] = s.inv_a;
        k.a_over_pi[l] = s.a_over_pi;
        k.log_a_over_pi[l] = s.log_a_over_pi;
        k.sqrt_a_over_pi[l] = s.sqrt_a_over_pi;
        k.half_log_a_minus_log_pi[l] = s.half_log_a_minus_log_pi;
    }
    return k;
}

// The same shape in every lane.
template <class V = Lanes>
QEL_FORCE_INLINE ShapeLanesOf<V> shape_lanes(const StandardShape& k) {
    const StandardShape* same[width_of<V>];
    for (const StandardShape*& s : same) {
        s = &k;
    }
    return shape_lanes<V>(same);
}

template <class V>
struct DensityLanesOf {
    V value;
    MaskOf<V> ordinary;  // set where value is the lane's result
    // False where the block was asked for one form and a lane needs the
    // other: then nothing is computed (standard_density_lanes).
    bool taken = true;
};

// Which of the density's two forms, a s <= 1 or a s > 1, a block of lanes is
// asked for: either, each lane its own, or one of them, for a caller that
// has grouped its points by side and keeps only that form's code in its
// loop (a block that computes both is twice the code and about twice the
// time).
enum class DensitySide { either, at_most_one, above_one };

namespace density_lanes {

template <class V>
QEL_FORCE_INLINE MaskOf<V> finite(V v) { return lane_at_most(lane_abs(v), std::numeric_limits<double>::max()); }

// gamma + b y - a s in the form that w = |a y - b s| / gamma asks for,
// each lane as exponent_of takes it, with one division for all lanes: the
// ratio of each form, w / (1 + root) within one and
// (1 + 1 / (root + w)) / (1 + root) = (root + w + 1) / ((root + w)(1 + root))
// beyond, chosen per lane before dividing.  Within one a lane's exponent is
// the scalar kernel's to the bit; beyond, it may differ by the rounding of
// that ratio, a few units in the last place of a term about gamma.
template <class V>
QEL_FORCE_INLINE V exponent(const ShapeLanesOf<V>& k, SumOf<V> y, SumOf<V> s) {
    using namespace density_kernel;
    const V size = exponent_size(k.a, k.b, y, s);
    const V w = size * k.inv_gamma;
    const V root = lane_sqrt(1.0 + w * w);
    const V one_plus_root = 1.0 + root;
    const V root_plus_w = root + w;
    const MaskOf<V> within_one = lane_at_most(w, 1.0);
    // Where w^2 overflows the beyond lanes' quotient is not finite; those
    // lanes take the linear form.
    const V ratio = select(within_one, w, root_plus_w + 1.0) /
                    select(within_one, one_plus_root, root_plus_w * one_plus_root);
    const V beyond_one =
        select(lane_greater(w, exponent_is_linear_beyond), exponent_linear(size, k.gamma), -size + size * ratio);
    return select(within_one, -size * ratio, beyond_one);
}

// Up to this a s the lanes take gamma + b y - a s as a sum of exact parts
// (exponent_as_sum); beyond it, by w (exponent).
constexpr double exponent_as_sum_up_to = 0x1p40;

// gamma + b y - a s, for a s at most exponent_as_sum_up_to, as a sum of
// exact parts: the products split by fma into their doubles and rounding
// errors, the large terms added by two-sums, and the rest (those errors,
// the low parts of y, s and gamma) added first.  Where the terms cancel,
// near the mode and far out in a tail where |b| is near a, nothing is lost
// but the final rounding: within half a unit of the exponent's last place
// plus about 2^-100 a s, which is below 1e-18 here.  No square root and no
// division, where the form by w takes one of each.  (Beyond the bound, a s
// times the precision of s and of gamma's two parts would reach the
// exponent's digits near the mode, where the form by w does not lose them.)
template <class V>
QEL_FORCE_INLINE V exponent_as_sum(const ShapeLanesOf<V>& k, SumOf<V> y, SumOf<V> s) {
    const V by = k.b * y.hi;
    const V as = k.a * s.hi;
    const V errors = lane_fma(k.b, y.hi, -by) - lane_fma(k.a, s.hi, -as);
    const V small = (errors + (k.b * y.lo - k.a * s.lo)) + k.gamma_low;
    const SumOf<V> difference = exact_sum(by, -as);
    const SumOf<V> total = exact_sum(k.gamma, difference.hi);
    return total.hi + (total.lo + (difference.lo + small));
}

// Where a s > 1: the product form.  Ordinary where a y and b s are finite
// (the scalar kernel rescales the shape otherwise) and, for the density, the
// exponent lies in lane_exp's range.
template <bool log, class V>
QEL_FORCE_INLINE DensityLanesOf<V> above_one(const ShapeLanesOf<V>& k, SumOf<V> y, const density_kernel::RootOf<V>& root) {
    const SumOf<V>& s = root.s;
    MaskOf<V> ordinary = finite(k.a * y.hi) & finite(k.b * s.hi);
    // Each lane's form by its own a s, so that no value depends on its
    // neighbours; the form by w only where some lane needs it.
    const MaskOf<V> as_sum = lane_at_most(k.a * s.hi, exponent_as_sum_up_to);
    V e = exponent_as_sum(k, y, s);
    if (!every_lane(as_sum)) [[unlikely]] {
        e = select(as_sum, e, exponent(k, y, s));
    }
    // A normal double for every such lane: a is at least about 1e-100
    // where a s > 1 and s is at most about 1e8.  The log takes the product
    // whole, so that it needs no log of a of its own (elements with shapes
    // of their own would pay one per lane).
    const V factor = k.sqrt_a_over_pi * density_kernel::prefactor_at(k.inv_a, root.inverse);
    if constexpr (log) {
        return {lane_log(factor) + e, ordinary};
    } else {
        ordinary &= lane_at_least(e, lane_exp_lowest);
        return {factor * lane_exp(e), ordinary};
    }
}

// Where a s <= 1: the plain product, which loses nothing there (a <= 1 and
// |b y| < 1, so exp's argument lies in (-1, 2)).  Ordinary where a s is a
// normal double, so that K1 and its log are.
template <bool log, class V>
QEL_FORCE_INLINE DensityLanesOf<V> at_most_one(const ShapeLanesOf<V>& k, SumOf<V> y, const density_kernel::RootOf<V>& root,
                                               V z) {
    const MaskOf<V> ordinary = lane_at_least(z, std::numeric_limits<double>::min());
    const V k1 = bessel_k1_at_most_one(z, lane_log(z));
    const V e = k.gamma + k.b * y.hi + k.b * y.lo;
    // About 1 / (pi s^2) or more, K1(z) being about 1 / z: a normal double
    // (its log whole, as above).
    const V factor = k.a_over_pi * k1 * root.inverse;
    if constexpr (log) {
        return {lane_log(factor) + e, ordinary};
    } else {
        return {factor * lane_exp(e), ordinary};
    }
}

}  // namespace density_lanes

// The standardised density (log = false) or its log at y = y.hi + y.lo,
// lane by lane.  Ordinary lanes: |y| at most unit_hypot_is_abs_beyond (so
// not NaN nor infinite, and s at most about 1e8) and the conditions of the
// branch a s > 1 or a s <= 1 that the lane takes.  A lane's value is the
// same whatever side the block is asked for; asked for one form, a block
// with a lane (within the bound on |y|) that takes the other is not taken.
template <bool log, DensitySide side = DensitySide::either, class V>
QEL_FORCE_INLINE DensityLanesOf<V> standard_density_lanes(const ShapeLanesOf<V>& k, SumOf<V> y) {
    using namespace density_lanes;
    const MaskOf<V> within = lane_at_most(lane_abs(y.hi), unit_hypot_is_abs_beyond);
    const density_kernel::RootOf<V> root = density_kernel::one_plus_square_root_within(y);
    const V z = k.a * root.s.hi;
    const MaskOf<V> large = lane_greater(z, 1.0);
    if constexpr (side != DensitySide::at_most_one) {
        if (every_lane(large | ~within)) {
            DensityLanesOf<V> d = above_one<log>(k, y, root);
            d.ordinary &= within;
            return d;
        }
    }
    if constexpr (side != DensitySide::above_one) {
        if (!any_lane(large & within)) {
            DensityLanesOf<V> d = at_most_one<log>(k, y, root, z);
            d.ordinary &= within & ~large;
            return d;
        }
    }
    if constexpr (side != DensitySide::either) {
        return {V{}, MaskOf<V>{}, false};
    } else {
        const DensityLanesOf<V> above = above_one<log>(k, y, root);
        const DensityLanesOf<V> below = at_most_one<log>(k, y, root, z);
        return {select(large, above.value, below.value), within & select(large, above.ordinary, below.ordinary)};
    }
}

// Every point of a shape with a >= 1 but y = 0 at a = 1 takes the form
// a s > 1: its loops keep only that form in their body.
inline bool only_above_one(const StandardShape& shape) { return shape.a >= 1.0; }

// For a < 1, the |y| at which a s = 1: sqrt(1 / a^2 - 1), points beyond it
// taking the form a s > 1 but for rounding near it.
inline double side_distance(const StandardShape& shape) {
    return std::sqrt((1.0 / shape.a - 1.0) * (1.0 / shape.a + 1.0));
}

// The density's lanes in a loop asked for `side`: a block that side does
// not take takes both forms, in a function of its own.
template <DensitySide side, bool log, class V, LoopBuild build>
QEL_FORCE_INLINE DensityLanesOf<V> standard_density_lanes_on(const ShapeLanesOf<V>& k, SumOf<V> y,
                                                             LoopBuildTag<build> tag) {
    DensityLanesOf<V> d = standard_density_lanes<log, side>(k, y);
    if constexpr (side != DensitySide::either) {
        if (!d.taken) [[unlikely]] {
            out_of_line(tag, [&](auto) QEL_INLINE_BODY { d = standard_density_lanes<log>(k, y); });
        }
    }
    return d;
}

}  // namespace qel
