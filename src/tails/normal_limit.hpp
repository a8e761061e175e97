#pragma once
// The distribution where its bulk is narrower than a few doubles at its
// centre: b != 0 and a beyond about 1e28, where y cannot resolve a standard
// deviation about b / gamma.  It is then normal to the last digit (its
// skewness is 3 b / (a sqrt(gamma)), its excess kurtosis below 4 / gamma),
// and its tails are the normal's, with the mean kept as an unevaluated sum
// so that which side of it a double lies on is decided exactly.

#include "../parameters/standard_shape.hpp"

namespace qel {

struct NormalLimit {
    bool applies = false;
    double mean_hi = 0.0;
    double mean_lo = 0.0;
    double deviation = 0.0;
};

NormalLimit normal_limit_of(const StandardShape& k);

double normal_lower_tail(const NormalLimit& n, double y);
double normal_upper_tail(const NormalLimit& n, double y);
double normal_log_lower_tail(const NormalLimit& n, double y);
double normal_log_upper_tail(const NormalLimit& n, double y);
// The standardised distance from the mean, (y - mean) / deviation, for y
// given as y + y_error (y's rounding error).
double normal_score(const NormalLimit& n, double y, double y_error = 0.0);
// The standard normal's lower tail at a score.
double standard_normal_below(double z);
// Its log, log Phi(z), finite for every finite z: where Phi(z) underflows
// (z below -37, log Phi below -689) within 3e-13, the series' first
// neglected term.
double log_standard_normal_below(double z);
// The standard normal score whose lower tail is p, for p in (0, 1).
double normal_score_below(double p);
// The standard normal density at a score.
double standard_normal_density(double z);
// The same over p, in logs where both underflow (p the tail at z).
double standard_normal_density_over(double z, double p);
// y with the lower (upper false) or upper tail equal to target in (0, 1/2].
double normal_quantile(const NormalLimit& n, double target, bool upper);

}  // namespace qel
