/*
 * Treats the distribution as a normal one when its deviation is tiny against its centre. The mean
 * is split into a rounded part and a remainder, each point is turned into a score against that
 * pair, and the tails and their logs are read from the standard normal at the score. The quantile
 * runs the same path backwards.
 */
#include "normal_limit.hpp"

#include <cmath>
#include <limits>

#include <boost/math/special_functions/erf.hpp>

#include "../special/constants.hpp"
#include "../special/double_policy.hpp"

namespace qel {
namespace {

// Fewer doubles than this across a standard deviation at the centre, and
// the grid's intervals could not be placed.
constexpr double unresolved = 0x1p-46;

}  // namespace

// Through erfc where Phi(z) is a normal double, from the asymptotic series
// of the Mills ratio below.
double log_standard_normal_below(double z) {
    if (z > -37.0) {
        return std::log(0.5 * std::erfc(-z / sqrt2));
    }
    const double w = 1.0 / (z * z);
    // Multiplied out, this is 1 - w + 3w^2 - 15w^3 + 105w^4.
    const double series = 1.0 - w * (1.0 - 3.0 * w * (1.0 - 5.0 * w * (1.0 - 7.0 * w)));
    return -0.5 * z * z - std::log(-z) - 0.5 * std::log(2.0 * pi) + std::log(series);
}

double normal_score(const NormalLimit& n, double y, double y_error) {
    // The large part of the mean goes first: for y near it that difference is exact, and the small
    // terms then still count.
    return ((y - n.mean_hi) - n.mean_lo + y_error) / n.deviation;
}

double standard_normal_below(double z) { return 0.5 * std::erfc(-z / sqrt2); }

double normal_score_below(double p) { return -sqrt2 * boost::math::erfc_inv(2.0 * p, double_policy()); }

double standard_normal_density(double z) { return std::exp(-0.5 * z * z) / sqrt_two_pi; }

double standard_normal_density_over(double z, double p) { return std::exp(-0.5 * z * z - std::log(p)) / sqrt_two_pi; }

NormalLimit normal_limit_of(const StandardShape& k) {
    NormalLimit n;
    n.mean_hi = k.centre;
    // The fma forms b - mean_hi * gamma with a single rounding, which recovers what rounding the
    // quotient lost.
    n.mean_lo = std::fma(-n.mean_hi, k.gamma, k.b) / k.gamma;
    n.deviation = k.deviation;
    n.applies = n.deviation < unresolved * std::fabs(n.mean_hi);
    return n;
}

double normal_lower_tail(const NormalLimit& n, double y) { return standard_normal_below(normal_score(n, y)); }

// Negating the score uses the normal's symmetry, where 1 minus the lower tail would cancel.
double normal_upper_tail(const NormalLimit& n, double y) { return standard_normal_below(-normal_score(n, y)); }

double normal_log_lower_tail(const NormalLimit& n, double y) { return log_standard_normal_below(normal_score(n, y)); }

double normal_log_upper_tail(const NormalLimit& n, double y) { return log_standard_normal_below(-normal_score(n, y)); }

double normal_quantile(const NormalLimit& n, double target, bool upper) {
    const double z = -normal_score_below(target);
    // The small terms are summed before they meet mean_hi, so mean_lo is not rounded away on its
    // own.
    return n.mean_hi + (n.mean_lo + (upper ? z : -z) * n.deviation);
}

}  // namespace qel
