#include "moments.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "parameters.hpp"

namespace qel {

Moments moments_of(const Parameters& p) { return moments_of(p, p.loc, p.scale); }

Moments moments_of(const Parameters& p, double loc, double scale) {
    if (!p.valid) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan};
    }
    // In the ratios a / gamma and b / a, which are ordinary numbers for any
    // valid a: gamma^3 and a^2 leave the double range long before the
    // moments do (a = 1e-200 or 1e155).
    const double gamma = p.shape.gamma;
    const double rho = p.b / p.a;
    // The shape's deviation lies within about 1e-155..1e166 for every valid
    // shape, so scale times it overflows only where the deviation does.
    const double deviation = scale * p.shape.deviation;
    // b / gamma underflows for a tiny b against a large gamma where scale
    // times it does not.
    const double ratio = p.shape.centre;
    const double shift = std::fabs(ratio) < std::numeric_limits<double>::min() ? scale * p.b / gamma : scale * ratio;
    return {
        loc + shift,
        deviation * deviation,
        deviation,
        3.0 * rho / std::sqrt(gamma),
        3.0 * (1.0 + 4.0 * rho * rho) / gamma,
    };
}

// Four times an estimate of E[|X|^n]^(1/n): the largest of |mean|, the
// deviation times sqrt(n) and n scale / (e (a - |b|)) (the cumulants grow
// as (j - 1)! over the j-th power of the distance a - |b| to the cumulant
// generating function's nearest singularity).  In it E[|X|^n] and every
// term of the sums below lie well within the doubles up to order 1000,
// where in X's own units a term may overflow (and meet a zero, or a term
// of the other sign) while the moment does not.
int moment_unit_exponent(const Parameters& p, int order, double loc, double scale) {
    const Moments first = moments_of(p, loc, scale);
    const int root_order = std::ilogb(static_cast<double>(order)) / 2;
    int exponent = std::ilogb(first.deviation) + root_order;
    if (first.mean != 0.0) {
        exponent = std::max(exponent, std::ilogb(first.mean));
    }
    exponent = std::max(exponent, std::ilogb(scale) - std::ilogb(p.a - std::fabs(p.b)) + std::ilogb(order) - 1);
    return exponent + 3;
}

double moment_of_order(const Parameters& p, int order, double x_loc, double x_scale) {
    if (!p.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (order == 0) {
        return 1.0;
    }
    if (order == 1) {
        return moments_of(p, x_loc, x_scale).mean;
    }
    const int unit = moment_unit_exponent(p, order, x_loc, x_scale);
    const double loc = std::ldexp(x_loc, -unit);
    const double scale = std::ldexp(x_scale, -unit);
    const Moments first = moments_of(p, loc, scale);
    // The cumulants of scale |Y| (b < 0 is the mirror) are -j! r_j, r_j
    // the Taylor coefficients of sqrt(gamma^2 - 2 |b| scale t - scale^2 t^2):
    // r1 = -scale |centre|, r2 = -scale^2 (1 + centre^2) / (2 gamma) and
    // 2 gamma r_j = -sum r_i r_(j-i) beyond, all of one sign.  Carried as
    // e_j = j! r_j, so that no factorial overflows on its own:
    // 2 gamma e_j = -sum C(j, i) e_i e_(j-i), each term divided by 2 gamma
    // before the sum, which would overflow for a large gamma.
    const StandardShape& k = p.shape;
    const double centre = std::fabs(k.centre);
    const double half_inv_gamma = 0.5 * k.inv_gamma;
    std::vector<double> e(order + 1, 0.0);
    e[1] = -scale * centre;
    e[2] = -2.0 * (scale * scale) * (1.0 + centre * centre) * half_inv_gamma;
    std::vector<double> pascal{1.0, 2.0, 1.0};  // the row C(j, .), from j = 2
    for (int j = 3; j <= order; ++j) {
        pascal.push_back(1.0);
        for (int i = j - 1; i > 0; --i) {
            pascal[i] += pascal[i - 1];
        }
        double cross = 0.0;
        for (int i = 1; i < j; ++i) {
            cross += pascal[i] * e[i] * (e[j - i] * half_inv_gamma);
        }
        e[j] = -cross;
    }
    std::vector<double> cumulant(order + 1, 0.0);
    for (int j = 2; j <= order; ++j) {
        cumulant[j] = p.b < 0 && j % 2 == 1 ? e[j] : -e[j];
    }
    // The central moments mu_j = sum_i C(j-1, i-1) kappa_i mu_(j-i), mu_1 = 0.
    std::vector<double> central(order + 1, 0.0);
    central[0] = 1.0;
    for (int j = 2; j <= order; ++j) {
        double sum = 0.0;
        double choose = 1.0;  // C(j-1, i-1), from i = 1
        for (int i = 2; i <= j; ++i) {
            choose = choose * (j - i + 1) / (i - 1);
            sum += choose * cumulant[i] * central[j - i];
        }
        central[j] = sum;
    }
    double total = 0.0;
    double choose = 1.0;  // C(n, j)
    for (int j = 0; j <= order; ++j) {
        if (j > 0) {
            choose = choose * (order - j + 1) / j;
        }
        total += choose * std::pow(first.mean, order - j) * central[j];
    }
    // Infinite where the moment leaves the doubles, 0 where it underflows.
    return std::ldexp(total, order * unit);
}

}  // namespace qel
