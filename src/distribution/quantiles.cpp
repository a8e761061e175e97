#include "quantiles.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "../quantile/outward_search.hpp"
#include "../quantile/tail_quantile.hpp"
#include "../special/library_error.hpp"
#include "../unvalidated/unvalidated.hpp"
#include "cumulative.hpp"
#include "qel.hpp"

namespace qel {
namespace {

// Less than this lies beyond the ends of the distribution as the bracket
// search for p of 0 or 1, or outside [0, 1], sees it.
constexpr double negligible_mass = 1e-23;
// Moves that reach those ends: the search reaches twice as far.
constexpr double bracket_moves_to_end = 50.0;

// p of 0 or 1, or outside [0, 1]: the outward bracket search on the
// distribution as it ends where less than 1e-23 lies beyond, which is what
// such a p has always been searched on.
double bracket_end(const QEL& q, double p) {
    const TailGrid& g = q.tails().grid;
    const double lowest_y = standard_quantile(g, negligible_mass, false);
    const double highest_y = standard_quantile(g, negligible_mass, true);
    const double lowest = q.params.loc + q.params.scale * lowest_y;
    const double highest = q.params.loc + q.params.scale * highest_y;
    // Each side on its own tail, so that the mass beyond the end is not
    // rounded away in a difference from 1.
    const auto residual = [&](double x) {
        if (p >= 1.0) {
            return (1.0 - p) - (x > highest ? 0.0 : sf_at(q, x));
        }
        return (x < lowest ? 0.0 : cdf_at(q, x)) - p;
    };
    const double step_down = std::max(bracket_scales, -lowest_y / bracket_moves_to_end) * q.params.scale;
    const double step_up = std::max(bracket_scales, highest_y / bracket_moves_to_end) * q.params.scale;
    const Bracket bracket = search_outward(residual, q.params.loc - step_down, q.params.loc + step_up, step_down, step_up);
    return p == 0.0 ? bracket.lo : bracket.hi;
}

}  // namespace

double ppf_at(const QEL& q, double p) {
    if (!q.params.valid) {
        return unvalidated_ppf(q.params, p);
    }
    if (std::isnan(p)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, p);
    }
    if (!(p > 0.0 && p < 1.0)) {
        return bracket_end(q, p);
    }
    const TailGrid& g = q.tails().grid;
    const double y = p <= 0.5 ? standard_quantile(g, p, false) : standard_quantile(g, 1.0 - p, true);
    return q.params.loc + q.params.scale * y;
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
    const TailGrid& g = q.tails().grid;
    const double y = p <= 0.5 ? standard_quantile(g, p, true) : standard_quantile(g, 1.0 - p, false);
    return q.params.loc + q.params.scale * y;
}

double median_of(const QEL& q) {
    if (!q.params.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return q.params.loc + q.params.scale * q.tails().median;
}

}  // namespace qel
