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

namespace {

// Numbers of any size as m 2^e, m in [0.5, 1) or 0: a moment of high order,
// its factorial and the powers of a scale leave the doubles where the
// moment itself need not.
struct Wide {
    double m;
    long long e;
};

constexpr long long zero_exponent = -(1LL << 40);

Wide wide(double value, long long exponent = 0) {
    int own = 0;
    const double m = std::frexp(value, &own);
    return m == 0.0 ? Wide{0.0, zero_exponent} : Wide{m, exponent + own};
}

Wide times(Wide x, Wide y) { return wide(x.m * y.m, x.e + y.e); }

double to_double(Wide x) {
    return std::ldexp(x.m, static_cast<int>(std::clamp(x.e, -2200LL, 2200LL)));
}

// The sum of the terms m_k 2^(e_k), each shifted to the largest exponent.
Wide sum_of(const std::vector<Wide>& terms) {
    long long top = zero_exponent;
    for (const Wide& t : terms) {
        top = t.m == 0.0 ? top : std::max(top, t.e);
    }
    double sum = 0.0;
    for (const Wide& t : terms) {
        if (t.m != 0.0) {
            sum += std::ldexp(t.m, static_cast<int>(std::max(t.e - top, -1100LL)));
        }
    }
    return wide(sum, top);
}

// E[X^n] for X = loc + scale Y, n >= 1, with b >= 0 (the caller takes b < 0
// as the mirror: X = -(-loc + scale Y'), Y' of shape (a, -b)).  With R = a - b the cumulant
// generating function of X is loc t + gamma - gamma sqrt(1 - 2 (b / (a + b)) u
// - ((a - b) / (a + b)) u^2), u = t scale / R, whose nearest singularity is
// at u = 1: the root's Taylor coefficients in u, from the square-root
// recurrence, are of size u^-1.5 and neither overflow nor underflow.  The
// moment generating function's coefficients in u follow from
// n m_n = sum_k k c_k m_(n-k) (c_k those of the cumulant function), and
// E[X^n] = n! m_n (scale / R)^n.  For loc >= 0 every term is positive.
Wide moment_of_positive_shape(double a, double b, double loc, double scale, int order) {
    // a + b overflows only within a factor of two of the largest double;
    // halving both is exact there and leaves every ratio below as it is.
    const double half = a > 0x1p1000 ? 0.5 : 1.0;
    const double minus = a * half - b * half;
    const double plus = a * half + b * half;
    const double distance = minus / half;
    const double rho_squared = minus / plus;
    const double slope = b * half / plus;
    // gamma from its roots: a pair of normal doubles where gamma is subnormal.
    const Wide gamma = times(wide(std::sqrt(minus)), wide(std::sqrt(plus), half < 1.0 ? 1 : 0));

    std::vector<double> root(order + 1, 0.0);
    root[0] = 1.0;
    for (int k = 1; k <= order; ++k) {
        double cross = 0.0;
        for (int i = 1; i < k; ++i) {
            cross += root[i] * root[k - i];
        }
        const double known = k == 1 ? -2.0 * slope : k == 2 ? -rho_squared : 0.0;
        root[k] = 0.5 * (known - cross);
    }
    std::vector<Wide> coefficient(order + 1, Wide{0.0, zero_exponent});
    for (int k = 2; k <= order; ++k) {
        coefficient[k] = times(gamma, wide(-root[k]));
    }
    // c_1 = loc R / scale + b sqrt((a - b) / (a + b)).
    int scale_exponent = 0;
    const double scale_mantissa = std::frexp(scale, &scale_exponent);
    const Wide shift = times(times(wide(loc), wide(distance)), wide(1.0 / scale_mantissa, -scale_exponent));
    coefficient[1] = sum_of({shift, wide(b * std::sqrt(rho_squared))});

    std::vector<Wide> m(order + 1);
    m[0] = wide(1.0);
    std::vector<Wide> terms;
    for (int n = 1; n <= order; ++n) {
        terms.clear();
        for (int k = 1; k <= n; ++k) {
            terms.push_back(times(wide(k * coefficient[k].m, coefficient[k].e), m[n - k]));
        }
        const Wide total = sum_of(terms);
        m[n] = wide(total.m / n, total.e);
    }
    // n! (scale / R)^n, one factor j scale / R at a time.
    int distance_exponent = 0;
    const double distance_mantissa = std::frexp(distance, &distance_exponent);
    const Wide ratio = wide(scale_mantissa / distance_mantissa, scale_exponent - distance_exponent);
    Wide value = m[order];
    for (int j = 1; j <= order; ++j) {
        value = times(value, wide(j * ratio.m, ratio.e));
    }
    return value;
}

Wide wide_moment(const Parameters& p, int order, double loc, double scale) {
    const bool mirrored = p.b < 0;
    Wide value = moment_of_positive_shape(p.a, std::fabs(p.b), mirrored ? -loc : loc, scale, order);
    if (mirrored && order % 2 == 1) {
        value.m = -value.m;
    }
    return value;
}

}  // namespace

// Just above E[X^(2m)]^(1/(2m)), 2m the order made even: |X|^n in it
// summed against the density is at most 2^-n, and the moment's own size
// within the doubles for every order up to 1000.
int moment_unit_exponent(const Parameters& p, int order, double loc, double scale) {
    const int even = order + order % 2;
    const Wide size = wide_moment(p, even, loc, scale);
    const long long exponent = size.m == 0.0 ? 0 : (size.e + even - 1) / even + 1;
    return static_cast<int>(std::clamp(exponent, -1100LL, 1100LL));
}

double moment_of_order(const Parameters& p, int order, double loc, double scale) {
    if (!p.valid) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (order == 0) {
        return 1.0;
    }
    if (order == 1) {
        return moments_of(p, loc, scale).mean;
    }
    return to_double(wide_moment(p, order, loc, scale));
}

}  // namespace qel
