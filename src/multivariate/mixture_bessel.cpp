#include "mixture_bessel.hpp"

#include <algorithm>
#include <cmath>

#include <boost/math/special_functions/bessel.hpp>
#include <boost/math/policies/policy.hpp>

#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"

namespace qel {
namespace {

// Where e^-z K0(z) is still a normal double, the library's K0 times e^z;
// beyond, Hankel's expansion, whose terms there fall below 1e-17 within
// seven.
constexpr double k0_expansion_from = 700.0;

using double_precision = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

double scaled_k0(double z) {
    if (z < k0_expansion_from) {
        return boost::math::cyl_bessel_k(0.0, z, double_precision()) * std::exp(z);
    }
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < 12 && std::fabs(term) > 1e-18; ++k) {
        const double odd = 2.0 * k - 1.0;
        term *= -(odd * odd) / (8.0 * k * z);
        sum += term;
    }
    return std::sqrt(pi / (2.0 * z)) * sum;
}

double scaled_k1(double z) {
    if (z > 1.0) {
        const ScaledK1 s = scaled_bessel_k1_above_one(z);
        return s.numerator / s.denominator / std::sqrt(z);
    }
    return bessel_k1_at_most_one(z, std::log(z)) * std::exp(z);
}

// a_0 .. a_n of P_n in long double, each step's rounding some 2^-64, then
// rounded once to double; false where a coefficient or P_n(t) reaches the
// ceiling.
bool series_of(std::int64_t n, long double t, long double ceiling, std::vector<double>& out) {
    out.clear();
    long double a = 1.0L;
    long double sum = 0.0L;
    long double power = 1.0L;
    for (std::int64_t k = 0; k <= n; ++k) {
        if (k > 0) {
            a *= static_cast<long double>((n + k) * (n - k + 1)) / static_cast<long double>(2 * k);
            power *= t;
        }
        sum += a * power;
        if (!(a < ceiling) || !(sum < ceiling)) {
            return false;
        }
        out.push_back(static_cast<double>(a));
    }
    return true;
}

}  // namespace

HalfOrderSeries half_order_series(std::int64_t twice_order, double least_z) {
    HalfOrderSeries s;
    if (twice_order % 2 == 0 || !(least_z > 0.0)) {
        return s;
    }
    const std::int64_t n = (twice_order - 1) / 2;
    const long double t = 1.0L / static_cast<long double>(least_z);
    std::vector<double> above;
    const long double ceiling = std::ldexp(1e300L, -static_cast<int>(std::min<std::int64_t>(n + 2, 2000)));
    if (!series_of(n + 1, t, ceiling, above) || !series_of(n, t, ceiling, s.at_order) ||
        !series_of(n - 1, t, ceiling, s.below)) {
        return HalfOrderSeries{};
    }
    return s;
}

ScaledK0K1 scaled_k0_k1(double z) { return {scaled_k0(z), scaled_k1(z)}; }

}  // namespace qel
