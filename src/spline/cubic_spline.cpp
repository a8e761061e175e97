#include "cubic_spline.hpp"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace qel {
namespace {

// Reads through the stride and memcpy, so a view of any layout, misaligned
// included, is copied correctly.
std::vector<double> copy_values(const pybind11::buffer_info& view) {
    std::vector<double> values(static_cast<std::size_t>(view.shape[0]));
    const char* base = static_cast<const char*>(view.ptr);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::memcpy(&values[i], base + static_cast<pybind11::ssize_t>(i) * view.strides[0], sizeof(double));
    }
    return values;
}

}  // namespace

CubicSpline::CubicSpline(pybind11::array_t<double> x_values, pybind11::array_t<double> y_values) {
    const pybind11::buffer_info x_view = x_values.request();
    const pybind11::buffer_info y_view = y_values.request();
    if (x_view.ndim != 1 || y_view.ndim != 1) {
        throw std::runtime_error("x and y arrays must be one-dimensional");
    }
    if (x_view.shape[0] != y_view.shape[0]) {
        throw std::runtime_error("x and y arrays must have the same length");
    }
    n = static_cast<std::size_t>(x_view.shape[0]);
    if (n < 2) {
        throw std::runtime_error("At least two data points are required for spline interpolation");
    }
    x = copy_values(x_view);
    y = copy_values(y_view);

    x_min = x[0];
    x_max = x[n - 1];
    y_first = y[0];
    y_last = y[n - 1];
    h = x[1] - x[0];
    inv_h = 1.0 / h;

    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (std::fabs((x[i + 1] - x[i]) - h) > 0.01) {
            throw std::runtime_error("x array is not evenly spaced");
        }
    }

    // Clamped at the secant slopes of the end intervals.
    const double s_first = (y[1] - y[0]) / h;
    const double s_last = (y[n - 1] - y[n - 2]) / h;

    std::vector<double> r(n);
    r[0] = 3.0 * ((y[1] - y[0]) / h - s_first);
    r[n - 1] = 3.0 * (s_last - (y[n - 1] - y[n - 2]) / h);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        r[i] = (y[i + 1] - y[i]) * (3.0 / h) - (y[i] - y[i - 1]) * (3.0 / h);
    }

    // One forward sweep of the tridiagonal system; the diagonal takes the
    // actual knot distance, the off-diagonals the single spacing h.
    std::vector<double> l(n);
    std::vector<double> mu(n);
    std::vector<double> z(n);
    l[0] = 2.0 * h;
    mu[0] = 0.5;
    z[0] = r[0] / l[0];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        l[i] = 2.0 * (x[i + 1] - x[i - 1]) - h * mu[i - 1];
        mu[i] = h / l[i];
        z[i] = (r[i] - h * z[i - 1]) / l[i];
    }
    l[n - 1] = h * (2.0 - mu[n - 2]);
    z[n - 1] = (r[n - 1] - h * z[n - 2]) / l[n - 1];

    coef_c.assign(n, 0.0);
    coef_b.assign(n - 1, 0.0);
    coef_d.assign(n - 1, 0.0);
    coef_c[n - 1] = z[n - 1];
    for (std::size_t j = n - 1; j-- > 0;) {
        coef_c[j] = z[j] - mu[j] * coef_c[j + 1];
        coef_b[j] = (y[j + 1] - y[j]) / h - h * (2.0 * coef_c[j] + coef_c[j + 1]) / 3.0;
        coef_d[j] = (coef_c[j + 1] - coef_c[j]) / (3.0 * h);
    }
}

}  // namespace qel
