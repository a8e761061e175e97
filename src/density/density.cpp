#include "density.hpp"

#include <cmath>
#include <limits>

#include "../parameters/shape_constants.hpp"
#include "../special/bessel_k1.hpp"
#include "../special/constants.hpp"

namespace qel {
namespace density_kernel {

namespace {

// log 2 in two parts, the first with its last 21 bits zero, so that its
// product with any binary exponent of a double is exact.
constexpr double ln2_hi = 6.93147180369123816490e-01;
constexpr double ln2_lo = 1.90821492927058770002e-10;

// The placed density as exp(log f - log scale): log f and log scale are
// each near 700 or beyond, and each carries about 1e-13 of rounding.
double placed_pdf_through_logs(const StandardShape& k, double y, double y_error, double scale) {
    return std::exp(log_standard_density(k, y, y_error) - log_of_scale(scale));
}

}  // namespace

double placed_pdf_from_log(const StandardShape& k, double y, double y_error, double scale) {
    // Where a s > 1 and the exponent gamma + b y - a s = -size + small
    // (small at most about gamma) is taken in its form for w above 1, the
    // size is carried as hi + lo, and scale's binary exponent cancels
    // against hi by the parts of log 2: the only roundings left are those
    // of the sum that is about log(pdf), of the exponential and of the
    // prefactor, none of a thousand-sized number.
    const Sum ys = exact_sum(y, y_error);
    if (!std::isfinite(ys.hi) || !std::isfinite(k.a * ys.hi)) {
        return placed_pdf_through_logs(k, y, y_error, scale);
    }
    const Root root = one_plus_square_root(ys);
    const Sum& s = root.s;
    if (!(k.a * s.hi > 1.0) || s.hi > 1e100 || !std::isfinite(k.b * s.hi)) {
        return placed_pdf_through_logs(k, y, y_error, scale);
    }
    const double ay = k.a * ys.hi;
    const double bs = k.b * s.hi;
    const Sum difference = exact_sum(ay, -bs);
    const double low = ((std::fma(k.a, ys.hi, -ay) - std::fma(k.b, s.hi, -bs)) + (k.a * ys.lo - k.b * s.lo)) +
                       difference.lo;
    Sum size = exact_sum(difference.hi, low);
    if (size.hi < 0.0) {
        size = {-size.hi, -size.lo};
    }
    const double w = size.hi * k.inv_gamma;
    if (!(w > 1.0)) {
        return placed_pdf_through_logs(k, y, y_error, scale);
    }
    double small = k.gamma;
    if (!(w > exponent_is_linear_beyond)) {
        const double root_w = std::sqrt(1.0 + w * w);
        small = size.hi * ((1.0 + 1.0 / (root_w + w)) / (1.0 + root_w));
    }
    int exponent2 = 0;
    const double mantissa = std::frexp(scale, &exponent2);  // scale = mantissa 2^exponent2
    const double large = -size.hi - exponent2 * ln2_hi;
    const double rest = (small - size.lo) - exponent2 * ln2_lo;
    const double value = k.sqrt_a_over_pi * prefactor(k, root) / mantissa * std::exp(large + rest);
    if (!(value >= std::numeric_limits<double>::min()) || !std::isfinite(value)) {
        // The prefactor and the exponential apart leave the doubles (s far
        // out, a pdf near the ends of the range): their product through logs.
        return placed_pdf_through_logs(k, y, y_error, scale);
    }
    return value;
}

double placed_pdf_by_quotient(const StandardShape& k, double x, double loc, double scale) {
    // The infinite reciprocal also keeps the small-scale test in placed_pdf_as true.
    return placed_pdf_as<true>(k, x, loc, scale, std::numeric_limits<double>::infinity());
}

double placed_logpdf_by_quotient(const StandardShape& k, double x, double loc, double scale, double log_scale) {
    return placed_logpdf_as<true>(k, x, loc, scale, std::numeric_limits<double>::infinity(), log_scale);
}

}  // namespace density_kernel
}  // namespace qel
