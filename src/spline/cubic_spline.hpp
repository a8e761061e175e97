#pragma once
// Clamped cubic spline over evenly spaced knots: built once, then evaluated
// concurrently.  Outside its knots it holds the end values.

#include <cstddef>
#include <vector>

#include <pybind11/numpy.h>

namespace qel {

class CubicSpline {
public:
    // Throws std::runtime_error when either array is not one-dimensional,
    // when their lengths differ, when there are fewer than two knots, or when
    // a knot distance deviates from the first by more than 0.01.
    CubicSpline(pybind11::array_t<double> x_values, pybind11::array_t<double> y_values);

    // Constant time, no allocation, no exception; NaN in gives NaN out.
    double evaluate(double u) const;

private:
    std::vector<double> x;
    std::vector<double> y;
    std::vector<double> coef_b;  // linear coefficient of each interval
    std::vector<double> coef_c;  // quadratic coefficient at each knot
    std::vector<double> coef_d;  // cubic coefficient of each interval
    double x_min;
    double x_max;
    double y_first;
    double y_last;
    double h;
    double inv_h;
    std::size_t n;
};

}  // namespace qel
