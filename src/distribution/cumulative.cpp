/*
 * Gives the cumulative and survival probabilities and their logs at one point. The functions
 * taking a record and x first turn away invalid parameters; then the plain ones use the tail
 * table's evaluator where the shape has a table, while the grid_ ones standardise x and go to the
 * grid whatever the shape. The standard_ functions on Tails choose a tail by comparing y with the
 * median. q.tails() builds the tails on its first call and returns the same ones afterwards.
 */
#include "cumulative.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "../special/library_error.hpp"
#include "../parameters/standardised.hpp"
#include "../tails/tail_probability.hpp"
#include "../parameters/outside_family.hpp"
#include "qel.hpp"
#include "tail_blocks.hpp"

namespace qel {
namespace {

double invalid() { return std::numeric_limits<double>::quiet_NaN(); }

double standardised(const QEL& q, double x) { return qel::standardised(x, q.params.loc, q.params.scale, q.params.inv_scale); }

// The tail method at x: the table's evaluator where the shape has a
// table (which hands the grid method the points it does not hold), else
// the grid method.
template <bool lower, bool log>
double evaluated(const QEL& q, double x) {
    const TailBlocks<lower, log> blocks(q);
    return blocks.has_table() ? blocks.one(x) : blocks.per_element(x);
}

}  // namespace

double standard_cdf(const Tails& t, double y) {
    // The tail subtracted from 1 is the smaller one, so little is lost: an upper tail of 1e-20
    // gives 1.0 here, while standard_sf returns the 1e-20 itself.
    return y < t.median ? lower_tail(t.grid, y) : 1.0 - upper_tail(t.grid, y);
}

double standard_cdf_checked(const Tails& t, double y) {
    // Must precede standard_cdf, whose comparison with the median is false for NaN and would send
    // it to the upper tail.
    if (std::isnan(y)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, y);
    }
    return standard_cdf(t, y);
}

double standard_sf(const Tails& t, double y) {
    return y < t.median ? 1.0 - lower_tail(t.grid, y) : upper_tail(t.grid, y);
}

double standard_logcdf(const Tails& t, double y) {
    // With an upper tail of 1e-20, 1 - 1e-20 rounds to 1 and its log to 0; log1p gives -1e-20.
    return y < t.median ? log_lower_tail(t.grid, y) : std::log1p(-upper_tail(t.grid, y));
}

double standard_logsf(const Tails& t, double y) {
    return y < t.median ? std::log1p(-lower_tail(t.grid, y)) : log_upper_tail(t.grid, y);
}

double standard_cdf_at(const QEL& q, double y) {
    const TailBlocks<true, false> blocks = TailBlocks<true, false>::standard(q);
    // y is already standardised, so the fallback goes straight to the tails; grid_cdf_at would
    // apply loc and scale again.
    return blocks.has_table() ? blocks.one(y) : standard_cdf_checked(q.tails(), y);
}

double cdf_at(const QEL& q, double x) {
    // Tested before NaN, so an invalid record answers by its own rules even for NaN x.
    if (!q.params.valid) {
        return cdf_outside_family(q.params, x);
    }
    if (std::isnan(x)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, x);
    }
    return evaluated<true, false>(q, x);
}

double sf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    return evaluated<false, false>(q, x);
}

double logcdf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    return evaluated<true, true>(q, x);
}

double logsf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    return evaluated<false, true>(q, x);
}

double grid_cdf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return cdf_outside_family(q.params, x);
    }
    if (std::isnan(x)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, x);
    }
    return standard_cdf(q.tails(), standardised(q, x));
}

double grid_sf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    // Only the cdf functions throw for NaN x; here it goes on unchecked.
    return standard_sf(q.tails(), standardised(q, x));
}

double grid_logcdf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    return standard_logcdf(q.tails(), standardised(q, x));
}

double grid_logsf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    return standard_logsf(q.tails(), standardised(q, x));
}

}  // namespace qel
