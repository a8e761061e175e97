#include "log_likelihood.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <boost/math/special_functions/bessel.hpp>

#include "../special/bessel_k1.hpp"
#include "../density/log_density_sum.hpp"
#include "../density/standard_density.hpp"
#include "../parameters/parameters.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../special/double_policy.hpp"
#include "../special/unit_hypot.hpp"

namespace qel {
namespace {

constexpr std::int64_t block_size = 2048;
static_assert(block_size <= log_sum_longest_block);

// K0(z)/K1(z) for z > 0: the library's values where K1 is a normal double,
// the ratio of the two large-argument expansions beyond (z above 700).
double k0_over_k1(double z, double k1) {
    // Below the normal range K1 has lost bits or is 0, and the quotient would be inaccurate or not
    // finite.
    if (k1 >= DBL_MIN) {
        return boost::math::cyl_bessel_k(0, z, double_policy()) / k1;
    }
    // Both expansions carry the factor sqrt(pi / (2z)) e^-z, which cancels in the ratio and is
    // left out. At z = 800, w = 1/6400 and the ratio is about 0.99938.
    const double w = 1.0 / (8.0 * z);
    const double k0_series = 1.0 - w * (1.0 - 4.5 * w * (1.0 - 25.0 / 3.0 * w));
    const double k1_series = 1.0 + w * (3.0 - 7.5 * w * (1.0 - 7.0 * w));
    return k0_series / k1_series;
}

// Sums over the sample of the log-density and of its derivatives, each per
// point with y = (x - loc) / scale and f = log f(y): f_a and f_b in a and b
// (f_aa without its -b^2/gamma^3, which does not depend on y), f_y, f_ay,
// f_yy, and their products with powers of y that the derivatives in loc
// and scale need.
struct SampleSums {
    double log_f = 0.0;
    double f_a = 0.0;
    double f_b = 0.0;
    double f_y = 0.0;
    double f_y_y = 0.0;
    double f_aa = 0.0;
    double f_ay = 0.0;
    double f_ay_y = 0.0;
    double y = 0.0;
    double f_yy = 0.0;
    double f_yy_y = 0.0;
    double f_yy_yy = 0.0;

    SampleSums& operator+=(const SampleSums& o) {
        log_f += o.log_f;
        f_a += o.f_a;
        f_b += o.f_b;
        f_y += o.f_y;
        f_y_y += o.f_y_y;
        f_aa += o.f_aa;
        f_ay += o.f_ay;
        f_ay_y += o.f_ay_y;
        y += o.y;
        f_yy += o.f_yy;
        f_yy_y += o.f_yy_y;
        f_yy_yy += o.f_yy_yy;
        return *this;
    }
};

// The sum over x[0, n) of block_sum(begin, end, build), one block of
// block_size points at a time on the team, the blocks' sums added in order:
// the total does not depend on the thread count.
template <class Total, class BlockSum>
Total sum_by_blocks(std::int64_t n, const BlockSum& block_sum) {
    std::vector<Total> partial(static_cast<std::size_t>((n + block_size - 1) / block_size));
    Total* const sums = partial.data();
    capturing_parallel_for_blocks(n, block_size, [sums, &block_sum](std::int64_t begin, std::int64_t end, auto build)
                                                     QEL_INLINE_BODY { sums[begin / block_size] = block_sum(begin, end, build); });
    Total total{};
    for (const Total& sum : partial) {
        total += sum;
    }
    return total;
}

}  // namespace

ParameterValues from_theta(const std::array<double, 4>& theta) {
    const double a = std::exp(theta[0]);
    return {a, a * std::tanh(theta[1]), theta[2], std::exp(theta[3])};
}

// Needs a > 0, scale > 0 and |b| < a: at b = a or b = -a the second coordinate is infinite. With a
// = 2 and b = 1 the first two are about 0.693 and 0.549.
std::array<double, 4> to_theta(const ParameterValues& p) {
    return {std::log(p.a), std::atanh(p.b / p.a), p.loc, std::log(p.scale)};
}

LikelihoodValue log_likelihood(const double* x, std::int64_t n, const std::array<double, 4>& theta) {
    const ParameterValues p = from_theta(theta);
    const double a = p.a;
    const double b = p.b;
    const double sigma = p.scale;
    const double rho = std::tanh(theta[1]);
    const StandardShape shape = make_standard_shape(a, b);
    const double gamma = shape.gamma;
    const double log_sigma = std::log(sigma);
    const double inv_scale = 1.0 / sigma;

    const SampleSums t = sum_by_blocks<SampleSums>(n, [&](std::int64_t begin, std::int64_t end, auto) {
        SampleSums sum;
        for (std::int64_t i = begin; i < end; ++i) {
            const double y = (x[i] - p.loc) * inv_scale;
            const double s = unit_hypot(y);
            const double z = a * s;
            const double k1 = bessel_k1(z);
            const double log_f = log_standard_density(shape, y) - log_sigma;
            const double r = -k0_over_k1(z, k1) - 1.0 / z;
            const double dr = 1.0 + 1.0 / (z * z) - r / z - r * r;
            const double s2 = s * s;
            const double f_y = -y / s2 + r * a * y / s + b;
            const double f_ay = dr * a * y + r * y / s;
            const double f_yy = -(1.0 - y * y) / (s2 * s2) + a * a * dr * y * y / s2 + a * r / (s2 * s);
            sum.log_f += log_f;
            sum.f_a += 1.0 / a + r * s + a / gamma;
            sum.f_b += y - b / gamma;
            sum.f_y += f_y;
            sum.f_y_y += f_y * y;
            sum.f_aa += -1.0 / (a * a) + dr * s2;
            sum.f_ay += f_ay;
            sum.f_ay_y += f_ay * y;
            sum.y += y;
            sum.f_yy += f_yy;
            sum.f_yy_y += f_yy * y;
            sum.f_yy_yy += f_yy * y * y;
        }
        return sum;
    });
    const double m = static_cast<double>(n);
    const double g3 = gamma * gamma * gamma;
    // In (a, b, loc, scale).
    const std::array<double, 4> g_raw{t.f_a, t.f_b, -t.f_y * inv_scale, (-m - t.f_y_y) * inv_scale};
    const double is2 = inv_scale * inv_scale;
    std::array<std::array<double, 4>, 4> h_raw{};
    h_raw[0][0] = t.f_aa - m * b * b / g3;
    h_raw[0][1] = m * a * b / g3;
    h_raw[1][1] = -m * a * a / g3;
    h_raw[0][2] = -t.f_ay * inv_scale;
    h_raw[0][3] = -t.f_ay_y * inv_scale;
    h_raw[1][2] = -m * inv_scale;
    h_raw[1][3] = -t.y * inv_scale;
    h_raw[2][2] = t.f_yy * is2;
    h_raw[2][3] = (t.f_y + t.f_yy_y) * is2;
    h_raw[3][3] = (m + t.f_yy_yy + 2.0 * t.f_y_y) * is2;
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            h_raw[i][j] = h_raw[j][i];
        }
    }

    // To theta: a = e^t0, b = a tanh(t1), loc = t2, scale = e^t3.
    const double db_dt1 = a * (1.0 - rho * rho);
    std::array<std::array<double, 4>, 4> jacobian{};  // d raw_i / d theta_j
    jacobian[0][0] = a;
    jacobian[1][0] = b;
    jacobian[1][1] = db_dt1;
    jacobian[2][2] = 1.0;
    jacobian[3][3] = sigma;
    LikelihoodValue value{t.log_f, {}, {}, g_raw, h_raw};
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t i = 0; i < 4; ++i) {
            value.gradient[j] += jacobian[i][j] * g_raw[i];
        }
    }
    for (std::size_t j = 0; j < 4; ++j) {
        for (std::size_t k = 0; k < 4; ++k) {
            double sum = 0.0;
            for (std::size_t i = 0; i < 4; ++i) {
                for (std::size_t l = 0; l < 4; ++l) {
                    sum += jacobian[i][j] * h_raw[i][l] * jacobian[l][k];
                }
            }
            value.hessian[j][k] = sum;
        }
    }
    // The transforms' own curvature.
    value.hessian[0][0] += g_raw[0] * a + g_raw[1] * b;
    value.hessian[0][1] += g_raw[1] * db_dt1;
    value.hessian[1][0] += g_raw[1] * db_dt1;
    value.hessian[1][1] += g_raw[1] * (-2.0 * rho * db_dt1);
    value.hessian[3][3] += g_raw[3] * sigma;
    return value;
}

double log_likelihood_value(const double* x, std::int64_t n, const std::array<double, 4>& theta) {
    const ParameterValues p = from_theta(theta);
    return log_likelihood_sum(make_parameters(p.a, p.b, p.loc, p.scale), x, nullptr, n);
}

namespace {

template <bool with_variance>
double sum_of_log_densities(const Parameters& p, const double* x, const double* variance, std::int64_t n) {
    const LogDensitySum<with_variance> block(p);
    return sum_by_blocks<double>(n, [x, variance, &block](std::int64_t begin, std::int64_t end, auto build)
                                        QEL_INLINE_BODY {
        return block(x + begin, with_variance ? variance + begin : nullptr, end - begin, build);
    });
}

}  // namespace

double log_likelihood_sum(const Parameters& p, const double* x, const double* variance, std::int64_t n) {
    return variance == nullptr ? sum_of_log_densities<false>(p, x, nullptr, n)
                               : sum_of_log_densities<true>(p, x, variance, n);
}

}  // namespace qel
