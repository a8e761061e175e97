/*
 * Turns a built grid into tail probabilities, their logs and batches of them. A point inside the
 * grid starts from the stored probability at a neighbouring knot and adds one Gauss integral up to
 * the point; a point beyond it on the tail's own side uses the scaled tail integral, and one
 * beyond the opposite end takes the complement of the other tail. Where the normal limit applies,
 * it replaces all of this.
 */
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

// The probability between a knot and knot + length (length negative for
// the part below the knot), from the density at gauss10_offsets(length).
double integral_of(const TailGrid& t, const double* values, double length) {
    return gauss10_of(values, length) * t.inv_total;
}

double integral(const TailGrid& t, double knot, double length) {
    const std::array<double, gauss10_nodes> offsets = gauss10_offsets(length);
    std::array<double, gauss10_nodes> values;
    t.density(t.shape, knot, offsets.data(), offsets.size(), values.data());
    return integral_of(t, values.data(), length);
}

// The knot a tail inside the grid integrates from, for
// knots.front() < y < knots.back(): the one at or below y for the lower
// tail, the one above for the upper.
std::size_t integration_knot(const TailGrid& t, double y, bool upper) {
    // upper_bound finds the first knot above y, so one less is the last knot at or below it. With
    // knots 0, 1, 2 and y = 1, the lower tail starts at index 1 with length 0 and the upper at
    // index 2 with length -1. A y outside the stated range would give an index off the grid.
    const std::size_t below =
        static_cast<std::size_t>(std::upper_bound(t.knots.begin(), t.knots.end(), y) - t.knots.begin()) - 1;
    return below + (upper ? 1 : 0);
}

// The tail from that knot's probability and the integral from the knot to y.
double tail_from_knot(const TailGrid& t, std::size_t k, double integral, bool upper) {
    // For the upper tail the knot lies above y, so the integral is negative and subtracting it
    // adds the mass between them.
    return upper ? t.probability_above[k] - integral : t.probability_below[k] + integral;
}

}  // namespace

double lower_tail(const TailGrid& t, double y) {
    if (std::isnan(y)) {
        return y;
    }
    // This must precede the use of the knots: in this case they span 80 standard deviations in one
    // interval, too long for one 10-point integral.
    if (t.normal.applies) {
        return normal_lower_tail(t.normal, y);
    }
    if (y < t.knots.front()) {
        return std::exp(log_tail_beyond(t.shape, y, false) + t.log_inv_total);
    }
    if (y >= t.knots.back()) {
        // The two tails call each other only past opposite ends of the grid, and upper_tail
        // answers this range itself, so the calls cannot circle.
        return 1.0 - upper_tail(t, y);
    }
    const std::size_t k = integration_knot(t, y, false);
    return tail_from_knot(t, k, integral(t, t.knots[k], y - t.knots[k]), false);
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
    const std::size_t k = integration_knot(t, y, true);
    return tail_from_knot(t, k, integral(t, t.knots[k], y - t.knots[k]), true);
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
        // Written as a negated test so that NaN, which fails both comparisons, also goes to the
        // single-point functions and never reaches the knot search.
        if (t.normal.applies || !(v > t.knots.front() && v < t.knots.back())) {
            out[i] = upper ? upper_tail(t, v) : lower_tail(t, v);
            continue;
        }
        const std::size_t k = integration_knot(t, v, upper);
        const double length = v - t.knots[k];
        inside.push_back({i, k, length});
        const std::array<double, gauss10_nodes> nodes = gauss10_offsets(length);
        bases.insert(bases.end(), gauss10_nodes, t.knots[k]);
        offsets.insert(offsets.end(), nodes.begin(), nodes.end());
    }
    std::vector<double> values(offsets.size());
    // If no point lies inside the grid the run is empty and nothing is evaluated.
    t.density(t.shape, bases.data(), offsets.data(), offsets.size(), values.data());
    for (std::size_t j = 0; j < inside.size(); ++j) {
        const Inside& p = inside[j];
        // The j-th inside point owns the j-th block of gauss10_nodes values, while its index says
        // where the result belongs. If only points 0 and 2 of three are inside, point 2 reads
        // block 1 and writes out[2].
        out[p.index] =
            tail_from_knot(t, p.knot, integral_of(t, values.data() + j * gauss10_nodes, p.length), upper);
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
    // Near 1 the tail has rounded away its distance from 1, so the log comes from the other tail.
    // With an upper tail of 1e-20 the lower rounds to 1 and its log to 0, while log1p gives
    // -1e-20.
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
