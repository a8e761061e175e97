#include "cumulative.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "../special/library_error.hpp"
#include "../parameters/standardised.hpp"
#include "../tails/tail_probability.hpp"
#include "../unvalidated/unvalidated.hpp"
#include "qel.hpp"

namespace qel {
namespace {

double invalid() { return std::numeric_limits<double>::quiet_NaN(); }

double standardised(const QEL& q, double x) { return qel::standardised(x, q.params.loc, q.params.scale, q.params.inv_scale); }

}  // namespace

double standard_cdf(const Tails& t, double y) {
    return y < t.median ? lower_tail(t.grid, y) : 1.0 - upper_tail(t.grid, y);
}

double standard_sf(const Tails& t, double y) {
    return y < t.median ? 1.0 - lower_tail(t.grid, y) : upper_tail(t.grid, y);
}

double cdf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return unvalidated_cdf(q.params, x);
    }
    if (std::isnan(x)) {
        raise_library_error<std::domain_error>(insensible_integration_bounds, double_type_word, x);
    }
    return standard_cdf(q.tails(), standardised(q, x));
}

double sf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    return standard_sf(q.tails(), standardised(q, x));
}

double logcdf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    const Tails& t = q.tails();
    const double y = standardised(q, x);
    return y < t.median ? log_lower_tail(t.grid, y) : std::log1p(-upper_tail(t.grid, y));
}

double logsf_at(const QEL& q, double x) {
    if (!q.params.valid) {
        return invalid();
    }
    const Tails& t = q.tails();
    const double y = standardised(q, x);
    return y < t.median ? std::log1p(-lower_tail(t.grid, y)) : log_upper_tail(t.grid, y);
}

}  // namespace qel
