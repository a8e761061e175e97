#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "../density/standard_density.hpp"
#include "../parameters/standard_shape.hpp"
#include "../special/gauss_rules.hpp"
#include "../special/signed_mass.hpp"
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

// Beyond the probability's ends, an integrand weighted by a polynomial of
// degree n carries its mass out to about n + 9 sqrt(n) decay lengths,
// where the first ends' longer pieces would lose digits (on 8 decay lengths
// the 10-point rule errs by 4e-12 of a piece that then holds much of the
// integral): its pieces are this long throughout, and they go on past the
// last end while a piece adds more than `negligible` of the integral's
// magnitude, up to 64 + 2n decay lengths.
constexpr double weighted_piece = 4.0;
constexpr double negligible = 0x1p-60;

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

// How far an integral beyond y runs, and in what pieces: the probability's
// ends, or those of a weight that is a polynomial of the given degree
// (degree >= 1); in either case no further than `limit` from y (an integral
// that stops at a point of the tail).
struct TailReach {
    int degree = 0;
    double limit = std::numeric_limits<double>::infinity();
};

inline double size_of(double v) { return std::fabs(v); }
inline double size_of(const SignedMass& m) { return m.magnitude; }

// With in_logs the integrand is given log r instead of r (-inf where the
// density is 0).  The integrand may return a SignedMass.
template <bool in_logs = false, class Integrand>
auto integral_beyond(const StandardShape& k, double y, bool upper, Integrand&& weighted, TailReach reach = {}) {
    using namespace scaled_tail;
    using Value = decltype(weighted(0.0, 0.0));
    const double direction = upper ? 1.0 : -1.0;
    const double length = tail_decay_length(k, y, upper);

    const DensityRatio density_ratio(k, y);
    const auto integrand = [&](double v) -> Value {
        if constexpr (in_logs) {
            const double log_r = density_ratio.log_of(direction * v);
            return std::isnan(log_r) || log_r == -std::numeric_limits<double>::infinity() ? Value{} : weighted(v, log_r);
        } else {
            const double r = density_ratio(direction * v);
            return std::isfinite(r) && r > 0.0 ? weighted(v, r) : Value{};
        }
    };
    const double farthest = std::min(reach.limit, farthest_reach);
    Value integral{};
    double v = 0.0;
    const auto run_to = [&](double end) {
        const double target = std::min(end * length, farthest);
        while (v < target) {
            const double t = y + direction * v;
            const double piece = singular_reach * unit_hypot(t);
            const double next = std::min(target, v + piece);
            integral += gauss10([&integrand, v](double offset) { return integrand(v + offset); }, next - v);
            v = next;
        }
    };
    if (reach.degree == 0) {
        for (const double end : decay_ends) {
            run_to(end);
        }
        return integral;
    }
    const double last_end = decay_ends[std::size(decay_ends) - 1];
    const double most_ends = 64.0 + 2.0 * reach.degree;
    for (double end = 1.0; v < farthest && end <= most_ends; end = end < 3.0 ? 3.0 : end + weighted_piece) {
        const double before = size_of(integral);
        run_to(end);
        const double added = size_of(integral) - before;
        if (!std::isfinite(size_of(integral)) || (end >= last_end && !(added > negligible * size_of(integral)))) {
            break;
        }
    }
    return integral;
}

// The partial moment of the tail beyond y, the integral over v > 0 of
// (x + -scale v)^n f(y -+ v) (x the weight's value at y, scale its change
// per unit of y, upper choosing the sign), for any n >= 0: where the moment
// itself may underflow or overflow while f(y) and the weight's size do not
// meet, it is given as
//
//   f(y) size^n integral,  integral of ((x -+ scale v) / size)^n r(v) dv,
//
// with size the larger of |x| and scale times the unit, the tail's decay
// length at y or |y| (at least 1) where that is shorter: in a Cauchy-like
// tail the ratio falls as (y / v)^2 for many decay lengths of |y| before
// its decay sets in.  The weight joins the ratio in logs (r underflows
// there, and a power of v overflows); the integral's magnitude is that of
// the absolute weight.  Zero where f(y) is 0 or y is infinite.
struct PowerTail {
    double log_density;  // log f(y)
    double log_size;     // n log(size)
    SignedMass integral;
};
PowerTail power_tail_beyond(const StandardShape& k, double y, bool upper, double x, double scale, int order,
                            double limit = std::numeric_limits<double>::infinity());

}  // namespace qel
