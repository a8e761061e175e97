#include "tail_grid.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "../special/gauss_rules.hpp"
#include "../special/unit_hypot.hpp"
#include "scaled_tail.hpp"
#include "../density/standard_density.hpp"

namespace qel {
namespace {

// An interval is accepted when the 10-point rule agrees with the 21-point
// one to this fraction of the interval's mass; the 10-point rule then
// integrates any part of it that begins at its left or right end to well
// within the tails' accuracy of 5e-13.
constexpr double interval_tolerance = 1e-15;
// The grid ends where the mass beyond is estimated below this; the scaled
// tail integral takes over there.  Further out would cost a record a
// dozen more intervals for points that data seldom reach.
constexpr double end_mass = 1e-9;
// Lengths, as multiples of the scale they are limited by: the distance to
// the density's singularities at y = +-i, its decay length, and the width
// of a Gaussian bulk.
constexpr double singular_reach = 0.5;
constexpr double decay_lengths = 4.0;
constexpr double bulk_widths = 2.0;
// How far from the centre, in standard deviations, the bulk's width limits
// the length: beyond, the decay length is the shorter.
constexpr double bulk_reach = 4.0;
constexpr int most_intervals = 4000;

struct Interval {
    double lo;
    double hi;
    double mass;
};

// Intervals from `start` outward in `direction` (+1 or -1), each as long as
// the 10-point rule allows, until the mass beyond is negligible.
std::vector<Interval> march(const StandardShape& k, const NodeDensities& density, double start, double direction,
                            double deviation) {
    std::vector<Interval> intervals;
    double y = start;
    for (int count = 0; count < most_intervals; ++count) {
        const double slope = std::fabs(log_density_slope(k, y));
        double length = singular_reach * unit_hypot(y);
        if (std::fabs(y - start) < bulk_reach * deviation) {
            length = std::min(length, bulk_widths * deviation);
        }
        if (slope > 0) {
            length = std::min(length, decay_lengths / slope);
        }
        for (;;) {
            // The interval runs exactly to the knot its end rounds to.
            const double end = y + direction * length;
            const double exact_length = end - y;
            const std::array<double, kronrod21_nodes> offsets = kronrod21_offsets(exact_length);
            std::array<double, kronrod21_nodes> values;
            density(k, y, offsets.data(), offsets.size(), values.data());
            const GaussKronrod rules = gauss_kronrod21_of(values.data(), exact_length);
            const double mass = std::fabs(rules.kronrod);
            const bool agree = std::fabs(rules.kronrod - rules.gauss) <= interval_tolerance * mass;
            if (agree || length <= 1e-13 * std::max(1.0, std::fabs(y))) {
                intervals.push_back({std::min(y, end), std::max(y, end), mass});
                y = end;
                break;
            }
            length *= 0.5;
        }
        const double outward_slope = direction * log_density_slope(k, y);
        if (outward_slope < 0 && standard_density(k, y) < -outward_slope * end_mass) {
            break;
        }
    }
    return intervals;
}

}  // namespace

TailGrid build_tail_grid(const StandardShape& k) {
    const NormalLimit normal = normal_limit_of(k);
    if (normal.applies) {
        const double reach = 40.0 * normal.deviation;
        return {k, {normal.mean_hi - reach, normal.mean_hi + reach}, {0.0, 1.0}, {1.0, 0.0}, 1.0, 0.0, normal, {}};
    }
    // From the top of exp(gamma + b y - a s), at y = b / gamma, outward.
    const double centre = k.centre;
    const double deviation = k.deviation;
    const NodeDensities density(k);
    std::vector<Interval> left = march(k, density, centre, -1.0, deviation);
    const std::vector<Interval> right = march(k, density, centre, 1.0, deviation);
    std::reverse(left.begin(), left.end());
    left.insert(left.end(), right.begin(), right.end());

    TailGrid grid;
    grid.shape = k;
    grid.normal = normal;
    grid.density = density;
    const std::size_t n = left.size() + 1;
    grid.knots.resize(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        grid.knots[i] = left[i].lo;
    }
    grid.knots[n - 1] = left.back().hi;

    // Summed from each end inward, so each tail keeps its relative accuracy.
    grid.probability_below.assign(n, 0.0);
    grid.probability_above.assign(n, 0.0);
    grid.probability_below[0] = std::exp(log_tail_beyond(k, grid.knots[0], false));
    for (std::size_t i = 1; i < n; ++i) {
        grid.probability_below[i] = grid.probability_below[i - 1] + left[i - 1].mass;
    }
    grid.probability_above[n - 1] = std::exp(log_tail_beyond(k, grid.knots[n - 1], true));
    for (std::size_t i = n - 1; i-- > 0;) {
        grid.probability_above[i] = grid.probability_above[i + 1] + left[i].mass;
    }
    const double total = grid.probability_below[n - 1] + grid.probability_above[n - 1];
    grid.inv_total = 1.0 / total;
    grid.log_inv_total = -std::log(total);
    for (std::size_t i = 0; i < n; ++i) {
        grid.probability_below[i] *= grid.inv_total;
        grid.probability_above[i] *= grid.inv_total;
    }
    return grid;
}

}  // namespace qel
