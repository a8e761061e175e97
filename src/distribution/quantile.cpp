#include "quantile.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

#include <boost/math/tools/roots.hpp>

#include "cumulative.hpp"
#include "density.hpp"
#include "increasing_root.hpp"
#include "qel.hpp"
#include "quantile_bracket.hpp"
#include "tail_quantile.hpp"

namespace qel {
namespace {

constexpr int max_newton_iterations = 50;
constexpr double derivative_floor = 1e-12;
constexpr double step_tolerance = 1e-12;
// Far from the origin (loc = 1e4, say) a step of 1e-12 is below the
// spacing of doubles, and Newton would circle the root until the bisection,
// whose tolerance is relative to |x|, took over at a cost of 1e-5 in x.  A
// step within a few units in the last place of x settles it too; below
// |x| = 1126 the absolute test is the looser one, so nothing changes there.
constexpr double relative_step_floor = 0x1p-50;
constexpr int bisection_bits = 30;

struct Residual {
    const QEL& q;
    double p;

    double operator()(double x) const { return cdf_at(q, x) - p; }
};

// The bisection stops at a relative width of 2^-29 of |x|, which moves the
// probability by up to 2^-29 |x| f(x): 7e-8 for a quantile at x = -3.7 with
// a scale of 0.02, where Newton from the bracket's middle had escaped.
// Where the density at the result is not below the derivative floor (so
// the bisection was reached by an escape, not by a vanishing density in a
// far tail), safeguarded Newton steps inside the final bracket settle the
// root to the spacing of doubles.  A result in a far tail, and so every
// result for parameters like the defaults, is left as the bisection gave it.
template <class Residual>
double polish(const QEL& q, const Residual& residual, double lo, double hi, double x) {
    const double d = pdf_at(q, x);
    if (!(d >= derivative_floor) || !std::isfinite(d)) {
        return x;
    }
    const auto g_and_slope = [&](double t) { return std::make_pair(residual(t), pdf_at(q, t)); };
    const auto tolerance = [](double t) { return 4.0 * std::numeric_limits<double>::epsilon() * std::fabs(t); };
    return increasing_root(g_and_slope, lo, hi, x, tolerance);
}

}  // namespace

double ppf_at(const QEL& q, double p) {
    if (!q.tails.plain) {
        return moved_ppf(q, p);
    }
    const Residual residual{q, p};
    const double step = bracket_scales * q.scale;
    const Bracket bracket = search_outward(residual, q.loc - step, q.loc + step, step, step);
    const double lo = bracket.lo;
    const double hi = bracket.hi;

    // Newton from the middle of the bracket.  An iterate that leaves the
    // bracket restarts at the same point, so a search that escapes once
    // retraces its path and ends in the bisection.
    const double x0 = (hi + lo) * 0.5;
    double x = x0;
    for (int iteration = 0; iteration < max_newton_iterations; ++iteration) {
        const double f = residual(x);
        double d = pdf_at(q, x);
        if (!std::isfinite(d)) {
            d = 0.0;
        }
        if (std::fabs(d) < derivative_floor) {
            break;
        }
        const double t = f / d;
        x = x - t;
        if (std::fabs(t) < step_tolerance || std::fabs(t) <= relative_step_floor * std::fabs(x)) {
            return x;
        }
        if (x < lo || x > hi) {
            x = x0;
        }
    }

    std::uintmax_t max_halvings = std::numeric_limits<std::uintmax_t>::max();
    const std::pair<double, double> root = boost::math::tools::bisect(
        residual, lo, hi, boost::math::tools::eps_tolerance<double>(bisection_bits), max_halvings);
    const double middle = (root.second + root.first) * 0.5;
    return q.tails.valid ? polish(q, residual, root.first, root.second, middle) : middle;
}

}  // namespace qel
