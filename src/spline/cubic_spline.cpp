/*
 * Fits a cubic to each interval between evenly spaced knots by solving a tridiagonal system for
 * the quadratic coefficients, from which the linear and cubic ones follow. The constructor does
 * all of this, checking lengths and knot count before it indexes anything. Evaluation then only
 * reads the stored results.
 */
#include "cubic_spline.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace qel {
CubicSpline::CubicSpline(std::vector<double> x_values, std::vector<double> y_values) {
    if (x_values.size() != y_values.size()) {
        throw std::runtime_error(spline_lengths_differ);
    }
    n = x_values.size();
    if (n < 2) {
        throw std::runtime_error(spline_too_few_knots);
    }
    x = std::move(x_values);
    y = std::move(y_values);

    x_min = x[0];
    x_max = x[n - 1];
    y_first = y[0];
    y_last = y[n - 1];
    h = x[1] - x[0];
    inv_h = 1.0 / h;

    for (std::size_t i = 1; i + 1 < n; ++i) {
        if (std::fabs((x[i + 1] - x[i]) - h) > 0.01) {
            throw std::runtime_error(spline_uneven_knots);
        }
    }

    // Clamped at the secant slopes of the end intervals.
    const double s_first = (y[1] - y[0]) / h;
    const double s_last = (y[n - 1] - y[n - 2]) / h;

    std::vector<double> r(n);
    // Both end entries come out zero because the clamped slopes are these same secants, so two
    // knots give a straight line.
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
        // For even, rising knots the pivots stay positive without row exchanges: 2h, then 4h -
        // 0.5h = 3.5h.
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
    // Runs downwards because each coef_c needs its right neighbour; knots 0, 1, 2 with values 0,
    // 1, 4 give coef_c -1, 2, -1.
    for (std::size_t j = n - 1; j-- > 0;) {
        coef_c[j] = z[j] - mu[j] * coef_c[j + 1];
        coef_b[j] = (y[j + 1] - y[j]) / h - h * (2.0 * coef_c[j] + coef_c[j + 1]) / 3.0;
        coef_d[j] = (coef_c[j + 1] - coef_c[j]) / (3.0 * h);
    }
    // The last knot starts no interval, so its value has no row.
    intervals.resize(4 * (n - 1));
    for (std::size_t j = 0; j + 1 < n; ++j) {
        intervals[4 * j] = y[j];
        intervals[4 * j + 1] = coef_b[j];
        intervals[4 * j + 2] = coef_c[j];
        intervals[4 * j + 3] = coef_d[j];
    }
}

}  // namespace qel
