/*
 * Computes lower and upper tail probabilities and their logs from the ladder of anchors in a
 * TailLayout. A point is first standardised to y = (x - loc) / scale; between the cut-offs its
 * tail is the sum stored at the nearest anchor on the outer side plus one short integral, and past
 * them a scaled integral in log space. Both are divided by the layout's total, so the ladder must
 * be filled before any tail is asked for.
 */
#include "tail_probability.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "density.hpp"
#include "log_density.hpp"
#include "qel.hpp"

namespace qel {
namespace {

constexpr double tolerance = 1e-12;
// The scaled tail is integrated over this many decay lengths; what lies
// beyond is e^-60 of it.
constexpr double tail_decay_lengths = 60.0;

struct StandardIntegrand {
    const QEL* q;

    double operator()(double y) const {
        const double density = standard_pdf_at(*q, y);
        return std::isfinite(density) ? density : 0.0;
    }
};

// Needs y >= anchors.front(), or the subtraction wraps around. With anchors -60, 0, 60 and y = 0,
// upper_bound gives 2 and the result is 1, the anchor equal to y.
std::size_t anchor_at_or_below(const TailLayout& t, double y) {
    return static_cast<std::size_t>(std::upper_bound(t.anchors.begin(), t.anchors.end(), y) - t.anchors.begin()) - 1;
}

std::size_t anchor_at_or_above(const TailLayout& t, double y) {
    return static_cast<std::size_t>(std::lower_bound(t.anchors.begin(), t.anchors.end(), y) - t.anchors.begin());
}

}  // namespace

double standard_integral(const QEL& q, double lo, double hi, double density_lo, double density_hi) {
    // Where both end densities are below the smallest normal double, the piece counts as 0 and the
    // quadrature is not run.
    if (!(std::max(density_lo, density_hi) >= DBL_MIN)) {
        return 0.0;
    }
    return q.integrator.integrate(StandardIntegrand{&q}, lo, hi, tolerance);
}

double log_tail_beyond(const QEL& q, double y, bool upper) {
    const double log_f = log_standard_density(q, y);
    if (!std::isfinite(log_f)) {
        return log_f;
    }
    // With a = 2 and b = 1 the upper tail decays at rate 1 and is integrated over 60 scales, the
    // lower at rate 3 over 20.
    const double decay = upper ? q.a - q.b : q.a + q.b;
    const double length = tail_decay_lengths / decay;
    const double direction = upper ? 1.0 : -1.0;
    const auto ratio = [&q, y, log_f, direction](double v) {
        const double r = std::exp(log_standard_density(q, y + direction * v) - log_f);
        return std::isfinite(r) ? r : 0.0;
    };
    return log_f + std::log(q.integrator.integrate(ratio, 0.0, length, tolerance));
}

double lower_tail_at(const QEL& q, double x) { return lower_tail_in(q, q.tails, (x - q.loc) * q.inv_scale); }

double upper_tail_at(const QEL& q, double x) { return upper_tail_in(q, q.tails, (x - q.loc) * q.inv_scale); }

// Takes the layout as an argument because the median search calls it while the layout is still
// being built.
double lower_tail_in(const QEL& q, const TailLayout& t, double y) {
    if (std::isnan(y)) {
        return y;
    }
    if (y < t.anchors.front()) {
        return std::exp(log_tail_beyond(q, y, false)) / t.total;
    }
    // The two functions hand over to each other only at opposite ends of the ladder, so the calls
    // cannot cycle.
    if (y >= t.anchors.back()) {
        return 1.0 - upper_tail_in(q, t, y);
    }
    const std::size_t k = anchor_at_or_below(t, y);
    return (t.below[k] + standard_integral(q, t.anchors[k], y, t.anchor_density[k], standard_pdf_at(q, y))) / t.total;
}

double upper_tail_in(const QEL& q, const TailLayout& t, double y) {
    if (std::isnan(y)) {
        return y;
    }
    if (y > t.anchors.back()) {
        return std::exp(log_tail_beyond(q, y, true)) / t.total;
    }
    if (y <= t.anchors.front()) {
        return 1.0 - lower_tail_in(q, t, y);
    }
    const std::size_t k = anchor_at_or_above(t, y);
    return (t.above[k] + standard_integral(q, y, t.anchors[k], standard_pdf_at(q, y), t.anchor_density[k])) / t.total;
}

namespace {

// Below this a tail is recomputed in log space: its value has lost digits
// to the subnormal range, or is about to.
constexpr double smallest_plain_tail = 1e-290;

double log_tail_in(const QEL& q, double y, bool upper) {
    const TailLayout& t = q.tails;
    if (std::isnan(y)) {
        return y;
    }
    const double tail = upper ? upper_tail_in(q, t, y) : lower_tail_in(q, t, y);
    // For an upper tail of 1e-20 the lower one rounds to 1 and its log to 0, while log1p keeps
    // -1e-20.
    if (tail > 0.5) {
        // log of one minus the other tail, which is small and accurate.
        return std::log1p(-(upper ? lower_tail_in(q, t, y) : upper_tail_in(q, t, y)));
    }
    if (tail >= smallest_plain_tail) {
        return std::log(tail);
    }
    return log_tail_beyond(q, y, upper) - std::log(t.total);
}

double invalid() { return std::numeric_limits<double>::quiet_NaN(); }

}  // namespace

double log_lower_tail_at(const QEL& q, double x) { return log_tail_in(q, (x - q.loc) * q.inv_scale, false); }

double log_upper_tail_at(const QEL& q, double x) { return log_tail_in(q, (x - q.loc) * q.inv_scale, true); }

// Invalid parameters leave the ladder empty, so validity is tested before any anchor is read.
double sf_at(const QEL& q, double x) { return q.tails.valid ? upper_tail_at(q, x) : invalid(); }

double logcdf_at(const QEL& q, double x) { return q.tails.valid ? log_lower_tail_at(q, x) : invalid(); }

double logsf_at(const QEL& q, double x) { return q.tails.valid ? log_upper_tail_at(q, x) : invalid(); }

}  // namespace qel
