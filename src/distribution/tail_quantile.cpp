#include "tail_quantile.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "density.hpp"
#include "density_integrand.hpp"
#include "increasing_root.hpp"
#include "qel.hpp"
#include "quantile_messages.hpp"
#include "tail_probability.hpp"

namespace qel {
namespace {

constexpr double bracket_scales = 100.0;
constexpr double bracket_moves_to_cutoff = 50.0;
constexpr int max_moves = 100;
constexpr double root_tolerance = 1e-12;

double bracket_step(const QEL& q, double cutoff_scales) {
    return std::max(bracket_scales, cutoff_scales / bracket_moves_to_cutoff) * q.scale;
}

}  // namespace

double moved_ppf(const QEL& q, double p) {
    const TailLayout& t = q.tails;
    if (std::isnan(p)) {
        // The error a search for a NaN probability ends in elsewhere: the
        // quadrature's, for a bound that is not a number.
        return q.integrator.integrate(DensityIntegrand{&q}, p, t.upper, 1e-12);
    }
    const bool from_upper = p > 0.5;
    const double target = from_upper ? 1.0 - p : p;
    // The tail being inverted, clipped at the cut-offs as cdf_at is.
    const auto tail = [&](double x) {
        if (x < t.lower) {
            return from_upper ? 1.0 : 0.0;
        }
        if (x > t.upper) {
            return from_upper ? 0.0 : 1.0;
        }
        return from_upper ? upper_tail_at(q, x) : lower_tail_at(q, x);
    };
    // Increasing in x on either side.
    const auto residual = [&](double x) { return from_upper ? target - tail(x) : tail(x) - target; };

    const double step_down = bracket_step(q, t.lower_cutoff_scales);
    const double step_up = bracket_step(q, t.upper_cutoff_scales);
    double lo = t.median - step_down;
    double hi = t.median + step_up;
    int moves = 0;
    double r = residual(lo);
    for (; r > 0; r = residual(lo)) {
        if (moves == max_moves) {
            throw std::runtime_error(lower_bound_failure);
        }
        lo -= step_down;
        ++moves;
    }
    if (r == 0) {
        return lo;
    }
    moves = 0;
    for (r = residual(hi); r < 0; r = residual(hi)) {
        if (moves == max_moves) {
            throw std::runtime_error(upper_bound_failure);
        }
        hi += step_up;
        ++moves;
    }
    if (r == 0) {
        return hi;
    }

    // Newton on the log of the tail: in an exponential tail it is nearly
    // linear, so the steps from the median reach a far quantile in a few.
    const double log_target = std::log(target);
    const auto g_and_slope = [&](double x) {
        const double value = tail(x);
        const double slope = pdf_at(q, x) / value;
        const double g = from_upper ? log_target - std::log(value) : std::log(value) - log_target;
        return std::make_pair(g, slope);
    };
    const auto tolerance = [&](double x) { return root_tolerance * std::max(std::fabs(x - q.loc), q.scale); };
    return increasing_root(g_and_slope, lo, hi, t.median, tolerance);
}

}  // namespace qel
