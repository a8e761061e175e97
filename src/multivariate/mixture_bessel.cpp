#include "mixture_bessel.hpp"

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

}  // namespace

ScaledK0K1 scaled_k0_k1(double z) { return {scaled_k0(z), scaled_k1(z)}; }

}  // namespace qel
