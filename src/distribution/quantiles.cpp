#include "quantiles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "../quantile/outward_search.hpp"
#include "../quantile/tail_quantile.hpp"
#include "../special/library_error.hpp"
#include "../parameters/outside_family.hpp"
#include "cumulative.hpp"
#include "qel.hpp"
#include "quantile_blocks.hpp"

namespace qel {
namespace {

// Less than this lies beyond the ends of the distribution as the bracket
// search for p of 0 or 1, or outside [0, 1], sees it.
constexpr double negligible_mass = 1e-23;
// The ends are placed where the grid finds a millionth less than that, so
// that the tail methods, which agree with the grid within their bars and
// not bit for bit, also find no more than 1e-23 beyond them.
constexpr double end_margin = 1.0 - 1e-6;
// Moves that reach those ends: the search reaches twice as far.
constexpr double bracket_moves_to_end = 50.0;

// p of 0 or 1, or outside [0, 1]: the outward bracket search on the
// distribution as it ends where less than 1e-23 lies beyond, which is what
// such a p has always been searched on.  On the standardised variable, so
// that the ends move however far loc lies from 0.
double bracket_end(const QEL& q, double p) {
    const Tails& t = q.tails();
    const double lowest = standard_quantile(t.grid, negligible_mass * end_margin, false);
    const double highest = standard_quantile(t.grid, negligible_mass * end_margin, true);
    // Each side on its own tail, so that the mass beyond the end is not
    // rounded away in a difference from 1.
    const auto residual = [&](double y) {
        if (p >= 1.0) {
            return (1.0 - p) - (y > highest ? 0.0 : standard_sf(t, y));
        }
        return (y < lowest ? 0.0 : standard_cdf(t, y)) - p;
    };
    const double step_down = std::max(bracket_scales, -lowest / bracket_moves_to_end);
    const double step_up = std::max(bracket_scales, highest / bracket_moves_to_end);
    const Bracket bracket = search_outward(residual, -step_down, step_up, step_down, step_up);
    return q.params.loc + q.params.scale * (p == 0.0 ? bracket.lo : bracket.hi);
}

// p in (0, 1): the quantiles' evaluator where the shape has a table, else
// the grid on p's own side (its target tail at most 1/2).
template <bool survival>
double evaluated(const QEL& q, double p) {
    const QuantileBlocks<survival> blocks(q);
    if (blocks.has_table()) {
        return blocks.one(p);
    }
    const bool upper = survival ? p <= 0.5 : p > 0.5;
    const double y = standard_quantile(q.tails().grid, p <= 0.5 ? p : 1.0 - p, upper);
    return q.params.loc + q.params.scale * y;
}

}  // namespace

double ppf_at(const QEL& q, double p) {
    if (!q.params.valid) {
        // The one rule (parameters/outside_family.hpp), whose refusals of p
        // outside [0, 1] are the bracket search's, as for a valid set.
        if (p < 0.0) {
            throw std::runtime_error(lower_bound_failure);
        }
        if (p > 1.0) {
            throw std::runtime_error(upper_bound_failure);
        }
        return quantile_outside_family(q.params, p);
    }
    if (std::isnan(p)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, p);
    }
    if (!(p > 0.0 && p < 1.0)) {
        return bracket_end(q, p);
    }
    return evaluated<false>(q, p);
}

double isf_at(const QEL& q, double p) {
    if (!q.params.valid || !(p >= 0.0 && p <= 1.0)) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (p == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    if (p == 1.0) {
        return -std::numeric_limits<double>::infinity();
    }
    return evaluated<true>(q, p);
}

double quantile_of_log_tail(const QEL& q, double log_tail, bool upper) {
    if (!q.params.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double y = standard_quantile_of_log(q.tails().grid, log_tail, upper);
    return q.params.loc + q.params.scale * y;
}

double median_of(const QEL& q) {
    if (!q.params.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return ppf_at(q, 0.5);
}

}  // namespace qel
