#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "../density/standard_density.hpp"
#include "../parameters/standard_shape.hpp"
#include "../special/gauss_rules.hpp"
#include "../special/unit_hypot.hpp"

namespace qel {

// log P(Y <= y) (upper false) or log P(Y > y) (upper true), unnormalised,
// for y in that tail beyond the bulk, as
//
//   log f(y) + log of the integral over v > 0 of f(y -+ v) / f(y).
//
// Both terms are ordinary numbers however deep y lies, so the tail keeps
// its relative accuracy where it underflows.  -inf where f(y) is 0 or y is
// infinite; NaN for NaN.
double log_tail_beyond(const StandardShape& k, double y, bool upper);

namespace scaled_tail {

// Piece ends in decay lengths.  On a piece of c decay lengths the 10-point
// rule's relative error for an exponential is about 1e-24 (c/2)^21, and the
// piece holds about e^-start of the integral: [7, 15] errs by 5e-12 of
// 1e-3, [15, 23] by 5e-12 of 3e-7, [31, 48] by 1e-5 of 3e-14, all below
// the rounding of the sum.
constexpr double decay_ends[] = {1.0, 3.0, 7.0, 15.0, 23.0, 31.0, 48.0};
// A piece is at most this fraction of the distance to the singularities.
constexpr double singular_reach = 0.5;
// Where a is so small that 48 decay lengths pass the largest doubles, the
// tail is Cauchy-like out to there, and what lies beyond this reach is
// below 1/reach of it.
constexpr double farthest_reach = 1e300;

// Whether a tail's asymptotic decay length is so long that 48 of them pass
// the reach: a tail that is then cut off, which holds a negligible part of
// the probability but not of the moments.
inline bool reach_cuts_tails(const StandardShape& k) {
    return std::min(k.a - k.b, k.a + k.b) * farthest_reach < decay_ends[std::size(decay_ends) - 1];
}

}  // namespace scaled_tail

// The integral over the tail beyond y of integrand(v, r(v)), with
// r(v) = f(y -+ v) / f(y) (the integrand is r times a weight, formed as the
// caller needs it to stay in range).  The ratio decays at least as fast as
// exp(-v / l), l the tail's decay length at y (the local one where the
// log-density still steepens outward, as in a Gaussian bulk, and
// 1 / (a -+ b) where it has reached its asymptotic rate); the integral runs
// over 48 decay lengths, in pieces that grow with the distance from y and
// stay short against the distance to the density's singularities at
// y = +-i.  With integrand r it is the tail divided by f(y).
inline double tail_decay_length(const StandardShape& k, double y, bool upper) {
    const double direction = upper ? 1.0 : -1.0;
    const double asymptotic_rate = upper ? k.a - k.b : k.a + k.b;
    const double local_rate = -direction * log_density_slope(k, y);
    const double rate = local_rate > 0 ? std::min(local_rate, asymptotic_rate) : asymptotic_rate;
    return 1.0 / rate;
}

// With in_logs the integrand is given log r instead of r (-inf where the
// density is 0).
template <bool in_logs = false, class Integrand>
double integral_beyond(const StandardShape& k, double y, bool upper, Integrand&& weighted) {
    using namespace scaled_tail;
    const double direction = upper ? 1.0 : -1.0;
    const double length = tail_decay_length(k, y, upper);

    const DensityRatio density_ratio(k, y);
    const auto integrand = [&](double v) {
        if constexpr (in_logs) {
            const double log_r = density_ratio.log_of(direction * v);
            return std::isnan(log_r) || log_r == -std::numeric_limits<double>::infinity() ? 0.0 : weighted(v, log_r);
        } else {
            const double r = density_ratio(direction * v);
            return std::isfinite(r) && r > 0.0 ? weighted(v, r) : 0.0;
        }
    };
    double integral = 0.0;
    double v = 0.0;
    for (const double end : decay_ends) {
        const double target = std::min(end * length, farthest_reach);
        while (v < target) {
            const double t = y + direction * v;
            const double reach = singular_reach * unit_hypot(t);
            const double next = std::min(target, v + reach);
            integral += gauss10([&integrand, v](double offset) { return integrand(v + offset); }, next - v);
            v = next;
        }
    }
    return integral;
}

// log f(y) and the first moments of the same ratio, the integrals of
// (v / unit)^j f(y -+ v) / f(y) over v > 0 for j = 0 .. order (order 0, 1
// or 2; the others are 0): the partial moments beyond the grid, where the
// moments of Y follow from them without passing through a probability that
// may underflow.  The unit is the tail's decay length at y, or |y| (at
// least 1) where that is shorter: in a Cauchy-like tail the ratio falls as
// (y / v)^2 for many decay lengths of |y| before its decay sets in, and in
// units of that decay (up to 1e300) the weight times the ratio underflows
// where their integral does not.  The weights join the ratio in logs: r
// itself underflows there, and v^2 overflows.  Over 48 decay
// lengths the weight v^2 leaves out less than 1e-16 of the integral.
// Moments 0 where f(y) is 0 or y is infinite.
struct ScaledTailMoments {
    double log_density;
    double unit;
    double moments[3];
};
ScaledTailMoments scaled_tail_moments(const StandardShape& k, double y, bool upper, int order);

}  // namespace qel
