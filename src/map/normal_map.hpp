#pragma once
// The normal-score map v -> ppf(Phi(v)) of a record whose spline is built:
// inside the knots the spline, beyond the first and the last knot the exact
// quantile of the tail beyond v, found from that tail's own log (log Phi(v)
// below, log Phi(-v) above), so that it holds where Phi(v) underflows.
// -inf and +inf give -inf and +inf, NaN gives NaN; NaN for every v where
// the parameters are outside the family (the record has no spline then).
//
// A block of values at a time in lanes: each lane's interval found on its
// own and its cubic evaluated as CubicSpline::View::evaluate writes it, so
// that a lane gives the scalar evaluation's double in every build; the
// values beyond the knots, and NaN, by the scalar kernel.

#include <algorithm>
#include <cstdint>

#include "../arrays/strided_values.hpp"
#include "../distribution/qel.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../special/force_inline.hpp"
#include "../spline/cubic_spline.hpp"

namespace qel {

class NormalMap {
public:
    // Elements the loop hands each call: a few blocks of lanes.
    static constexpr int width = 64;
    static constexpr int lanes = 8;

    // After build_normal_spline: a record with its spline, or one outside
    // the family, which has none.
    explicit NormalMap(const QEL& q);

    // The map at one value.
    double operator()(double v) const {
        if (v >= spline_.x_min && v <= spline_.x_max) [[likely]] {
            return spline_.evaluate(v);
        }
        return beyond_knots(v);
    }

    template <LoopBuild build>
    QEL_FORCE_INLINE void operator()(const StridedValues& x, double* out, std::int64_t begin, std::int64_t end,
                                     LoopBuildTag<build>) const {
        using V = LanesOf<lanes>;
        const CubicSpline::View& s = spline_;
        for (std::int64_t first = begin; first < end; first += lanes) {
            const int count = static_cast<int>(std::min<std::int64_t>(end - first, lanes));
            double v[lanes];
            for (int l = 0; l < lanes; ++l) {
                // A short block repeats its first value: no lane depends on
                // what lies past the end.
                v[l] = x[first + (l < count ? l : 0)];
            }
            const V u = load_lanes<V>(v);
            const MaskOf<V> inside = (u >= s.x_min) & (u <= s.x_max);
            const V offset = (u - s.x_min) * s.inv_h;
            // Each lane's interval, as evaluate finds it; a lane outside
            // takes the first, harmlessly, and the scalar kernel's value.
            double knot[lanes], y[lanes], b[lanes], c[lanes], d[lanes];
            for (int l = 0; l < lanes; ++l) {
                std::size_t k = 0;
                if (inside[l] && offset[l] > 0) {
                    k = offset[l] < s.last_interval_end
                            ? static_cast<std::size_t>(static_cast<std::int64_t>(offset[l]))
                            : s.last_interval;
                }
                knot[l] = s.x[k];
                y[l] = s.y[k];
                b[l] = s.coef_b[k];
                c[l] = s.coef_c[k];
                d[l] = s.coef_d[k];
            }
            const V dx = u - load_lanes<V>(knot);
            V value = ((load_lanes<V>(d) * dx + load_lanes<V>(c)) * dx + load_lanes<V>(b)) * dx + load_lanes<V>(y);
            // The ends as evaluate gives them: the end knots' values.
            value = select(u == s.x_min, broadcast<V>(s.y_first), value);
            value = select(u == s.x_max, broadcast<V>(s.y_last), value);
            double result[lanes];
            store_lanes(result, value);
            if (!every_lane(inside)) [[unlikely]] {
                for (int l = 0; l < count; ++l) {
                    if (!inside[l]) {
                        result[l] = beyond_knots(v[l]);
                    }
                }
            }
            for (int l = 0; l < count; ++l) {
                out[first + l] = result[l];
            }
        }
    }

private:
    // Below the first knot, above the last, or NaN.
    double beyond_knots(double v) const;

    const QEL* q_;
    CubicSpline::View spline_;
};

}  // namespace qel
