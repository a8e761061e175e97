/*
 * Settles negative, zero and infinite arguments itself, so that Boost's double evaluation receives
 * only positive finite values or NaN.
 */
#include "bessel_k1.hpp"

#include <cmath>
#include <stdexcept>

#include <boost/math/special_functions/bessel.hpp>

#include "library_error.hpp"
#include "double_policy.hpp"

namespace qel {
double bessel_k1(double z) {
    if (z < 0) {
        raise_library_error<std::domain_error>(bessel_negative_argument, default_type_word, z);
    }
    if (z == 0) {
        raise_library_error<std::domain_error>(bessel_zero_argument, default_type_word, z);
    }
    // Only +infinity can match here: -infinity is already caught by z < 0.
    if (std::isinf(z)) {
        return 0.0;
    }
    return boost::math::cyl_bessel_k(1, z, double_policy());
}

}  // namespace qel
