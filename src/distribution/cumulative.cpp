#include "cumulative.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "../special/library_error.hpp"
#include "../parameters/standardised.hpp"
#include "../tails/tail_probability.hpp"
#include "../parameters/outside_family.hpp"
#include "qel.hpp"

namespace qel {
namespace {

double invalid() { return std::numeric_limits<double>::quiet_NaN(); }

double standardised(const QEL& q, double x) { return qel::standardised(x, q.params.loc, q.params.scale, q.params.inv_scale); }

// The tails at y, from the record's table where it covers y, else from the
// grid.
double lower(const QEL& q, const Tails& t, double y) {
    const TailTable* table = q.table();
    if (table != nullptr && table->lower.covers(y)) {
        return table_tail(*table, table->lower, y);
    }
    return lower_tail(t.grid, y);
}

double upper(const QEL& q, const Tails& t, double y) {
    const TailTable* table = q.table();
    if (table != nullptr && table->upper.covers(y)) {
        return table_tail(*table, table->upper, y);
    }
    return upper_tail(t.grid, y);
}

double log_lower(const QEL& q, const Tails& t, double y) {
    const TailTable* table = q.table();
    if (table != nullptr && table->lower.covers(y)) {
        return table_log_tail(*table, table->lower, y);
    }
    return log_lower_tail(t.grid, y);
}

double log_upper(const QEL& q, const Tails& t, double y) {
    const TailTable* table = q.table();
    if (table != nullptr && table->upper.covers(y)) {
        return table_log_tail(*table, table->upper, y);
    }
    return log_upper_tail(t.grid, y);
}

}  // namespace

double standard_cdf(const Tails& t, double y) {
    return y < t.median ? lower_tail(t.grid, y) : 1.0 - upper_tail(t.grid, y);
}

double standard_sf(const Tails& t, double y) {
    return y < t.median ? 1.0 - lower_tail(t.grid, y) : upper_tail(t.grid, y);
}

double cdf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return cdf_outside_family(q.params, x);
    }
    if (std::isnan(x)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, x);
    }
    const Tails& t = q.tails();
    const double y = standardised(q, x);
    return y < t.median ? lower(q, t, y) : 1.0 - upper(q, t, y);
}

double sf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    const Tails& t = q.tails();
    const double y = standardised(q, x);
    return y < t.median ? 1.0 - lower(q, t, y) : upper(q, t, y);
}

double logcdf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    const Tails& t = q.tails();
    const double y = standardised(q, x);
    return y < t.median ? log_lower(q, t, y) : std::log1p(-upper(q, t, y));
}

double logsf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    const Tails& t = q.tails();
    const double y = standardised(q, x);
    return y < t.median ? std::log1p(-lower(q, t, y)) : log_upper(q, t, y);
}

}  // namespace qel
