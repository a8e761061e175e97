#include "bessel_k1.hpp"

#include <cmath>
#include <stdexcept>

#include <boost/math/special_functions/bessel.hpp>

#include "library_error.hpp"

namespace qel {
namespace {

// The library promotes double to long double by default, which runs on the
// x87 unit here and costs several times as much; the double evaluation
// differs only in the last bits.
using double_policy = boost::math::policies::policy<boost::math::policies::promote_double<false>>;

// The checks below run ahead of the library, so their texts are the ones its
// default evaluation reports (type word "long double"), whatever the version
// of the library and whatever the width of long double on this platform.
constexpr const char* bessel_kn_function = "boost::math::bessel_kn<%1%>(%1%,%1%)";
constexpr const char* default_type_word = "long double";
constexpr LibraryErrorText negative_argument{
    bessel_kn_function,
    "Got x = %1%, but argument x must be non-negative, complex number result not supported."};
constexpr LibraryErrorText zero_argument{
    bessel_kn_function,
    "Got x = %1%, but argument x must be positive, complex number result not supported."};

}  // namespace

double bessel_k1(double z) {
    if (z < 0) {
        raise_library_error<std::domain_error>(negative_argument, default_type_word, z);
    }
    if (z == 0) {
        raise_library_error<std::domain_error>(zero_argument, default_type_word, z);
    }
    if (std::isinf(z)) {
        return 0.0;
    }
    return boost::math::cyl_bessel_k(1, z, double_policy());
}

ScaledK1 scaled_bessel_k1_above_one(double z) {
    // Boost.Math 1.85, detail/bessel_k1.hpp, 53-bit branch for x > 1.
    constexpr double Y = 1.45034217834472656;
    constexpr double P[] = {-1.97028041029226295e-01, -2.32408961548087617e+00, -7.98269784507699938e+00,
                            -2.39968410774221632e+00, 3.28314043780858713e+01,  5.67713761158496058e+01,
                            3.30907788466509823e+01,  6.62582288933739787e+00,  3.08851840645286691e-01};
    constexpr double Q[] = {1.00000000000000000e+00, 1.41811409298826118e+01, 7.35979466317556420e+01,
                            1.77821793937080859e+02, 2.11014501598705982e+02, 1.19425262951064454e+02,
                            2.88448064302447607e+01, 2.27912927104139732e+00, 2.50358186953478678e-02};
    const double t = 1.0 / z;
    double p = P[8];
    double q = Q[8];
    for (int i = 7; i >= 0; --i) {
        p = p * t + P[i];
        q = q * t + Q[i];
    }
    return {p + Y * q, q};
}

}  // namespace qel
