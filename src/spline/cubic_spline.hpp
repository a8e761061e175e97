#pragma once
// Clamped cubic spline over evenly spaced knots: built once, then evaluated
// concurrently.  Outside its knots it holds the end values.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace qel {

// Storage at a 32-byte boundary: a row of four doubles then never straddles
// two cache lines.
template <class T>
struct RowAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t alignment{32};

    RowAlignedAllocator() = default;
    template <class U>
    RowAlignedAllocator(const RowAlignedAllocator<U>&) {}

    T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), alignment)); }
    void deallocate(T* p, std::size_t) { ::operator delete(p, alignment); }

    template <class U>
    bool operator==(const RowAlignedAllocator<U>&) const {
        return true;
    }
};

// The spline's refusals, word for word (the bindings add the
// one-dimensionality of the arrays they hand over).
constexpr const char* spline_lengths_differ = "x and y arrays must have the same length";
constexpr const char* spline_too_few_knots = "At least two data points are required for spline interpolation";
constexpr const char* spline_uneven_knots = "x array is not evenly spaced";

class CubicSpline {
public:
    // Throws std::runtime_error when the lengths differ, when there are
    // fewer than two knots, or when a knot distance deviates from the first
    // by more than 0.01.
    CubicSpline(std::vector<double> x_values, std::vector<double> y_values);

    // A spline read through plain pointers and copies of its scalars: small
    // enough to copy into each thread of an element loop.  Valid while the
    // spline lives.
    struct View {
        const double* x;
        const double* y;
        const double* coef_b;
        const double* coef_c;
        const double* coef_d;
        // y, coef_b, coef_c and coef_d of each interval side by side, four
        // doubles an interval, for evaluations that take an interval's
        // coefficients in one load.
        const double* intervals;
        double x_min;
        double x_max;
        double y_first;
        double y_last;
        double inv_h;
        double last_interval_end;  // n - 1, as a double
        std::size_t last_interval;  // n - 2

        // Constant time, no allocation, no exception; NaN in gives NaN out.
        double evaluate(double u) const {
            if (u <= x_min) {
                return y_first;
            }
            if (u >= x_max) {
                return y_last;
            }
            // Converting NaN or a value out of range to an integer is
            // undefined, so the offset is range-checked first; NaN lands on an
            // interval and stays NaN.  In range the signed conversion
            // truncates exactly as an unsigned one would, and is faster.
            const double offset = (u - x_min) * inv_h;
            std::size_t k = 0;
            if (offset > 0) {
                k = offset < last_interval_end ? static_cast<std::size_t>(static_cast<std::int64_t>(offset))
                                               : last_interval;
            }
            const double dx = u - x[k];
            return ((coef_d[k] * dx + coef_c[k]) * dx + coef_b[k]) * dx + y[k];
        }
    };

    View view() const {
        return View{x.data(), y.data(), coef_b.data(), coef_c.data(), coef_d.data(), intervals.data(), x_min, x_max, y_first, y_last,
                    inv_h, static_cast<double>(n - 1), n - 2};
    }

    double evaluate(double u) const { return view().evaluate(u); }

    // The knot values the spline was built from.
    const std::vector<double>& knot_values() const { return y; }

private:
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> coef_b;  // linear coefficient of each interval
    std::vector<double> coef_c;  // quadratic coefficient at each knot
    std::vector<double> coef_d;  // cubic coefficient of each interval
    std::vector<double, RowAlignedAllocator<double>> intervals;  // see View::intervals
    double x_min;
    double x_max;
    double y_first;
    double y_last;
    double h;
    double inv_h;
    std::size_t n;
};

}  // namespace qel
