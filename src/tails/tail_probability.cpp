#include "tail_probability.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "../special/gauss_rules.hpp"
#include "scaled_tail.hpp"
#include "../density/standard_density.hpp"

namespace qel {
namespace {

// The probability between the knot and knot + length (length negative for
// the part below the knot).
double integral(const TailGrid& t, double knot, double length) {
    const std::array<double, gauss10_nodes> offsets = gauss10_offsets(length);
    std::array<double, gauss10_nodes> values;
    t.density(t.shape, knot, offsets.data(), offsets.size(), values.data());
    return gauss10_of(values.data(), length) * t.inv_total;
}

// The knot at or below y, for knots.front() <= y < knots.back().
std::size_t knot_at_or_below(const TailGrid& t, double y) {
    return static_cast<std::size_t>(std::upper_bound(t.knots.begin(), t.knots.end(), y) - t.knots.begin()) - 1;
}

}  // namespace

double lower_tail(const TailGrid& t, double y) {
    if (std::isnan(y)) {
        return y;
    }
    if (t.normal.applies) {
        return normal_lower_tail(t.normal, y);
    }
    if (y < t.knots.front()) {
        return std::exp(log_tail_beyond(t.shape, y, false) + t.log_inv_total);
    }
    if (y >= t.knots.back()) {
        return 1.0 - upper_tail(t, y);
    }
    const std::size_t k = knot_at_or_below(t, y);
    return t.probability_below[k] + integral(t, t.knots[k], y - t.knots[k]);
}

double upper_tail(const TailGrid& t, double y) {
    if (std::isnan(y)) {
        return y;
    }
    if (t.normal.applies) {
        return normal_upper_tail(t.normal, y);
    }
    if (y >= t.knots.back()) {
        return y == t.knots.back() ? t.probability_above.back()
                                   : std::exp(log_tail_beyond(t.shape, y, true) + t.log_inv_total);
    }
    if (y <= t.knots.front()) {
        return 1.0 - lower_tail(t, y);
    }
    const std::size_t k = knot_at_or_below(t, y) + 1;
    return t.probability_above[k] - integral(t, t.knots[k], y - t.knots[k]);
}

void tails_at(const TailGrid& t, const double* y, std::size_t n, bool upper, double* out) {
    struct Inside {
        std::size_t index;
        std::size_t knot;
        double length;
    };
    std::vector<Inside> inside;
    std::vector<double> bases;
    std::vector<double> offsets;
    inside.reserve(n);
    bases.reserve(n * gauss10_nodes);
    offsets.reserve(n * gauss10_nodes);
    for (std::size_t i = 0; i < n; ++i) {
        const double v = y[i];
        if (t.normal.applies || !(v > t.knots.front() && v < t.knots.back())) {
            out[i] = upper ? upper_tail(t, v) : lower_tail(t, v);
            continue;
        }
        // The knot upper_tail and lower_tail integrate from.
        const std::size_t k = knot_at_or_below(t, v) + (upper ? 1 : 0);
        const double length = v - t.knots[k];
        inside.push_back({i, k, length});
        const std::array<double, gauss10_nodes> nodes = gauss10_offsets(length);
        bases.insert(bases.end(), gauss10_nodes, t.knots[k]);
        offsets.insert(offsets.end(), nodes.begin(), nodes.end());
    }
    std::vector<double> values(offsets.size());
    t.density(t.shape, bases.data(), offsets.data(), offsets.size(), values.data());
    for (std::size_t j = 0; j < inside.size(); ++j) {
        const Inside& p = inside[j];
        const double integral = gauss10_of(values.data() + j * gauss10_nodes, p.length) * t.inv_total;
        out[p.index] = upper ? t.probability_above[p.knot] - integral : t.probability_below[p.knot] + integral;
    }
}

double log_lower_tail(const TailGrid& t, double y) {
    if (t.normal.applies) {
        return normal_log_lower_tail(t.normal, y);
    }
    if (y < t.knots.front()) {
        return log_tail_beyond(t.shape, y, false) + t.log_inv_total;
    }
    const double tail = lower_tail(t, y);
    return tail > 0.5 ? std::log1p(-upper_tail(t, y)) : std::log(tail);
}

double log_upper_tail(const TailGrid& t, double y) {
    if (t.normal.applies) {
        return normal_log_upper_tail(t.normal, y);
    }
    if (y > t.knots.back()) {
        return log_tail_beyond(t.shape, y, true) + t.log_inv_total;
    }
    const double tail = upper_tail(t, y);
    return tail > 0.5 ? std::log1p(-lower_tail(t, y)) : std::log(tail);
}

}  // namespace qel
