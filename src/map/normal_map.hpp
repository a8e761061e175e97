#pragma once
// The normal-score map v -> ppf(Phi(v)) of a record whose spline is built:
// inside the knots the spline, beyond the first and the last knot the exact
// quantile of the tail beyond v, found from that tail's own log (log Phi(v)
// below, log Phi(-v) above), so that it holds where Phi(v) underflows.
// -inf and +inf give -inf and +inf, NaN gives NaN; NaN for every v where
// the parameters are outside the family (the record has no spline then).
//
// A block of values at a time, four lanes side by side (GCC's vector
// extension, as lanes/lanes.hpp takes it: each lane an ordinary IEEE
// operation, one AVX2 register or two SSE2 ones): each lane's interval found
// on its own, its four coefficients in one load (CubicSpline::View's
// intervals), and its cubic evaluated as CubicSpline::View::evaluate writes
// it, so that a lane gives the scalar evaluation's double in every build;
// the values beyond the knots, the last knot itself and NaN by the scalar
// kernel.

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "../arrays/strided_values.hpp"
#include "../distribution/qel.hpp"
#include "../lanes/lanes.hpp"
#include "../parallel/hardware_fma.hpp"
#include "../special/force_inline.hpp"
#include "../spline/cubic_spline.hpp"
#include "normal_spline.hpp"

namespace qel {

class NormalMap {
public:
    // Elements the loop hands each call: a few groups of lanes.
    static constexpr int width = 64;
    static constexpr int lanes = 4;

    // Four lanes, as one AVX2 register holds them (two SSE2 ones in the
    // portable build): each lane an ordinary IEEE double operation.
    using Row = LanesOf<lanes>;
    using RowMask = LaneMaskOf<lanes>;
    using RowIndex = std::int32_t __attribute__((vector_size(lanes * sizeof(std::int32_t))));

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
        std::int64_t first = begin;
        if (x.stride == sizeof(double)) {
            // Side by side already: each group in one load (lanes set one
            // at a time would be stored apart and read back as one, which
            // the processor cannot forward).
            for (; first + lanes <= end; first += lanes) {
                Row u;
                std::memcpy(&u, x.data + first * x.stride, sizeof u);
                group(u, out + first, lanes);
            }
        }
        for (; first < end; first += lanes) {
            const int count = static_cast<int>(std::min<std::int64_t>(end - first, lanes));
            Row u;
            for (int l = 0; l < lanes; ++l) {
                // A short group repeats its first value: no lane depends on
                // what lies past the end.
                u[l] = x[first + (l < count ? l : 0)];
            }
            group(u, out + first, count);
        }
    }

private:
    // Below the first knot, above the last, or NaN.
    double beyond_knots(double v) const;

    // The map at the lanes of u, to out[0 .. count).
    QEL_FORCE_INLINE void group(Row u, double* out, int count) const {
        const CubicSpline::View& s = spline_;
        // The last knot itself is the scalar kernel's (evaluate gives its
        // value exactly there, the cubic only nearly).
        const RowMask inside = (u >= s.x_min) & (u < s.x_max);
        // Each lane's interval k as evaluate finds it: the offset truncated
        // (inside, it is at least 0 and below 2^31), the last interval from
        // n - 1 on.  A lane outside takes the first (its offset 0: a double
        // converts to an integer only in range), harmlessly, and the scalar
        // kernel's value.
        const Row offset = select(inside, (u - s.x_min) * s.inv_h, Row{});
        RowIndex k = __builtin_convertvector(offset, RowIndex);
        k = k < last_ ? k : last_;
        // x[k] formed as the knots' scores are (at the first knot, x_min
        // itself: the cubic gives y[0] there, as evaluate does); each
        // interval's four coefficients in one load, turned into lanes.
        const Row knot = __builtin_convertvector(k, Row) * knots_.step + knots_.lowest;
        // k is at least 0: as an unsigned number it widens for free.
        using RowInterval = std::uint32_t __attribute__((vector_size(lanes * sizeof(std::uint32_t))));
        const RowInterval interval = reinterpret_cast<RowInterval>(k);
        const Row rows[4] = {row_at(s.intervals, interval[0]), row_at(s.intervals, interval[1]),
                             row_at(s.intervals, interval[2]), row_at(s.intervals, interval[3])};
        Row coefficients[4];
        transpose_four(rows, coefficients);
        const Row y = coefficients[0];
        const Row b = coefficients[1];
        const Row c = coefficients[2];
        const Row d = coefficients[3];
        const Row dx = u - knot;
        const Row value = ((d * dx + c) * dx + b) * dx + y;
        RowMask every = inside & __builtin_shuffle(inside, RowMask{2, 3, 0, 1});
        every &= __builtin_shuffle(every, RowMask{1, 0, 3, 2});
        if (every[0] != 0 && count == lanes) [[likely]] {
            std::memcpy(out, &value, sizeof value);
            return;
        }
        for (int l = 0; l < count; ++l) {
            out[l] = inside[l] ? value[l] : (*this)(u[l]);
        }
    }


    static QEL_FORCE_INLINE Row row_at(const double* intervals, std::uint64_t k) {
        Row r;
        std::memcpy(&r, intervals + 4 * k, sizeof r);
        return r;
    }

    const QEL* q_;
    CubicSpline::View spline_;
    NormalKnots knots_;
    // The last interval, in every lane.
    RowIndex last_;
};

}  // namespace qel
