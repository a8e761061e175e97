#include "normal_spline.hpp"

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "../distribution/qel.hpp"
#include "../distribution/quantiles.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../special/constants.hpp"
#include "../spline/cubic_spline.hpp"

namespace qel {
namespace {

constexpr double lowest_score = -5.0;
constexpr double highest_score = 5.0;

// More knots than a signed 32-bit count are refused rather than supported:
// at about 30 microseconds a knot they would take hours and hundreds of GiB.
constexpr std::size_t max_knots = 2147483647;
// Doubles held per knot at the peak of a build: two work vectors, their two
// array copies, the spline's five vectors and its four construction vectors,
// and its coefficients side by side (four to an interval).
constexpr std::size_t doubles_per_knot = 17;

// A build first zero-fills its work vectors, so with an overcommitting
// kernel an oversized request would not fail cleanly but get the process
// killed.  Refuse, before allocating anything, what cannot fit in memory.
void check_knot_count(std::size_t count) {
    if (count > max_knots) {
        throw std::length_error("spline_points = " + std::to_string(count) +
                                " is more knots than the spline supports (at most 2147483647)");
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) {
        const double memory = static_cast<double>(pages) * static_cast<double>(page_size);
        const double needed = static_cast<double>(count) * doubles_per_knot * sizeof(double);
        if (needed > memory) {
            throw std::length_error("spline_points = " + std::to_string(count) + " needs about " +
                                    std::to_string(static_cast<long long>(needed / (1 << 20))) +
                                    " MiB, more than this machine's memory");
        }
    }
}

// The knot grid: `count` scores from -5 to 5, the step formed in double
// after count - 1 in unsigned arithmetic (which wraps to 2^64 - 1 for no
// knots and is 0 for one knot: an infinite step, a NaN score; the spline or
// the quantile search then refuses the grid).
double knot_step(std::size_t count) {
    return (highest_score - lowest_score) / static_cast<double>(count - 1);
}

double knot_score(std::size_t i, double step) { return static_cast<double>(i) * step + lowest_score; }

double knot_probability(double z) { return 0.5 * std::erfc(-z / sqrt2); }

}  // namespace

NormalKnots normal_knots(std::size_t count) { return {lowest_score, knot_step(count)}; }

double normal_knot_probability(std::size_t i, std::size_t count) {
    return knot_probability(knot_score(i, knot_step(count)));
}

void build_normal_spline(QEL& q) {
    const std::size_t count = q.spline_points;
    // Fewer than two knots make no spline: said before any quantile search
    // (one knot would search at a NaN score), in the spline's own words.
    if (count < 2) {
        throw std::runtime_error("At least two data points are required for spline interpolation");
    }
    check_knot_count(count);
    if (!q.params.valid) {
        // No spline: the map is NaN for such a set (normal_map.hpp), but
        // raises what ppf raises for its knots' probabilities.
        ppf_at(q, normal_knot_probability(0, count));
        return;
    }

    std::vector<double> scores(count, 0.0);
    std::vector<double> quantiles(count, 0.0);
    const double step = knot_step(count);

    capturing_parallel_for(static_cast<std::int64_t>(count), [&](std::int64_t i) {
        const double z = knot_score(static_cast<std::size_t>(i), step);
        const double p = knot_probability(z);
        quantiles[static_cast<std::size_t>(i)] = ppf_at(q, p);
        scores[static_cast<std::size_t>(i)] = z;
    });

    q.spline = std::make_unique<CubicSpline>(std::move(scores), std::move(quantiles));
}

void install_normal_spline(QEL& q, const std::vector<double>& quantiles) {
    const std::size_t count = q.spline_points;
    if (quantiles.size() != count) {
        throw std::length_error("spline knot values: expected " + std::to_string(count) + ", got " +
                                std::to_string(quantiles.size()));
    }
    check_knot_count(count);
    std::vector<double> scores(count, 0.0);
    const double step = knot_step(count);
    for (std::size_t i = 0; i < count; ++i) {
        scores[i] = knot_score(i, step);
    }
    q.spline = std::make_unique<CubicSpline>(std::move(scores), quantiles);
}

}  // namespace qel
