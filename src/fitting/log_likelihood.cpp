#include "log_likelihood.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include <boost/math/special_functions/bessel.hpp>

#include "../special/bessel_k1.hpp"
#include "../density/standard_density.hpp"
#include "../parallel/capturing_parallel_for.hpp"
#include "../special/double_policy.hpp"

namespace qel {
namespace {

constexpr std::int64_t block_size = 2048;
constexpr std::size_t sums = 12;

// K0(z)/K1(z) for z > 0: the library's values where K1 is a normal double,
// the ratio of the two large-argument expansions beyond (z above 700).
double k0_over_k1(double z, double k1) {
    if (k1 >= DBL_MIN) {
        return boost::math::cyl_bessel_k(0, z, double_policy()) / k1;
    }
    const double w = 1.0 / (8.0 * z);
    const double k0_series = 1.0 - w * (1.0 - 4.5 * w * (1.0 - 25.0 / 3.0 * w));
    const double k1_series = 1.0 + w * (3.0 - 7.5 * w * (1.0 - 7.0 * w));
    return k0_series / k1_series;
}

}  // namespace

ParameterValues from_theta(const std::array<double, 4>& theta) {
    const double a = std::exp(theta[0]);
    return {a, a * std::tanh(theta[1]), theta[2], std::exp(theta[3])};
}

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

    const std::int64_t blocks = (n + block_size - 1) / block_size;
    std::vector<std::array<double, sums>> partial(static_cast<std::size_t>(blocks));
    capturing_parallel_for(blocks, [&](std::int64_t block) {
        std::array<double, sums> sum{};
        const std::int64_t end = std::min(n, (block + 1) * block_size);
        for (std::int64_t i = block * block_size; i < end; ++i) {
            const double y = (x[i] - p.loc) * inv_scale;
            const double abs_y = std::fabs(y);
            const double s = abs_y > 1e8 ? abs_y : std::sqrt(y * y + 1.0);
            const double z = a * s;
            const double k1 = bessel_k1(z);
            const double log_f = log_standard_density(shape, y) - log_sigma;
            const double r = -k0_over_k1(z, k1) - 1.0 / z;
            const double dr = 1.0 + 1.0 / (z * z) - r / z - r * r;
            const double s2 = s * s;
            const double f_y = -y / s2 + r * a * y / s + b;
            const double f_ay = dr * a * y + r * y / s;
            const double f_yy = -(1.0 - y * y) / (s2 * s2) + a * a * dr * y * y / s2 + a * r / (s2 * s);
            sum[0] += log_f;
            sum[1] += 1.0 / a + r * s + a / gamma;  // f_a
            sum[2] += y - b / gamma;                // f_b
            sum[3] += f_y;
            sum[4] += f_y * y;
            sum[5] += -1.0 / (a * a) + dr * s2;     // f_aa without -b^2/g^3
            sum[6] += f_ay;
            sum[7] += f_ay * y;
            sum[8] += y;
            sum[9] += f_yy;
            sum[10] += f_yy * y;
            sum[11] += f_yy * y * y;
        }
        partial[static_cast<std::size_t>(block)] = sum;
    });

    std::array<double, sums> t{};
    for (const auto& sum : partial) {
        for (std::size_t k = 0; k < sums; ++k) {
            t[k] += sum[k];
        }
    }
    const double m = static_cast<double>(n);
    const double g3 = gamma * gamma * gamma;
    // In (a, b, loc, scale).
    const std::array<double, 4> g_raw{t[1], t[2], -t[3] * inv_scale, (-m - t[4]) * inv_scale};
    const double is2 = inv_scale * inv_scale;
    std::array<std::array<double, 4>, 4> h_raw{};
    h_raw[0][0] = t[5] - m * b * b / g3;
    h_raw[0][1] = m * a * b / g3;
    h_raw[1][1] = -m * a * a / g3;
    h_raw[0][2] = -t[6] * inv_scale;
    h_raw[0][3] = -t[7] * inv_scale;
    h_raw[1][2] = -m * inv_scale;
    h_raw[1][3] = -t[8] * inv_scale;
    h_raw[2][2] = t[9] * is2;
    h_raw[2][3] = (t[3] + t[10]) * is2;
    h_raw[3][3] = (m + t[11] + 2.0 * t[4]) * is2;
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
    LikelihoodValue value{t[0], {}, {}, g_raw, h_raw};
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

}  // namespace qel
