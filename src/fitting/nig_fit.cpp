#include "nig_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "positive_definite.hpp"

namespace qel {
namespace {

constexpr int max_iterations = 200;
constexpr double gradient_tolerance = 1e-12;  // on the mean log-likelihood's gradient
constexpr int damping_attempts = 80;

// A sample as unit * (mean + deviation * z), z standardised: unit is the
// power of two at the sample's largest magnitude, so that x / unit is exact
// (bar underflow of values far below the largest) and at most 2 in size,
// and every power formed below stays in range whatever the sample's scale.
// Multiplying the sample by a power of two changes unit alone.
struct Standardisation {
    int exponent;  // unit = 2^exponent
    double mean;
    double deviation;
    double skewness;
    double kurtosis;  // excess
};

Standardisation standardise(const double* x, std::int64_t n, std::vector<double>& z) {
    double largest = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        largest = std::max(largest, std::fabs(x[i]));
    }
    int exponent = 0;
    std::frexp(largest, &exponent);  // largest = m 2^exponent, m in [0.5, 1)
    exponent -= 1;
    const double count = static_cast<double>(n);
    z.resize(static_cast<std::size_t>(n));
    double mean = 0.0;
    for (std::int64_t i = 0; i < n; ++i) {
        z[static_cast<std::size_t>(i)] = std::ldexp(x[i], -exponent);
        mean += z[static_cast<std::size_t>(i)];
    }
    mean /= count;
    // Deviations, and their moments relative to the largest of them (so
    // that neither fourth powers overflow nor squares underflow).
    double spread = 0.0;
    for (double& v : z) {
        v -= mean;
        spread = std::max(spread, std::fabs(v));
    }
    double m2 = 0.0;
    double m3 = 0.0;
    double m4 = 0.0;
    for (const double v : z) {
        const double d = v / spread;
        const double d2 = d * d;
        m2 += d2;
        m3 += d2 * d;
        m4 += d2 * d2;
    }
    m2 /= count;
    m3 /= count;
    m4 /= count;
    const double deviation = spread * std::sqrt(m2);
    for (double& v : z) {
        v /= deviation;
    }
    return {exponent, mean, deviation, m3 / (m2 * std::sqrt(m2)), m4 / (m2 * m2) - 3.0};
}

// Standardised loc and scale back in the sample's units.
double sample_loc(const Standardisation& m, double loc) { return std::ldexp(m.mean + m.deviation * loc, m.exponent); }
double sample_scale(const Standardisation& m, double scale) { return std::ldexp(m.deviation * scale, m.exponent); }

// The parameters of shape a and skew rho = b/a whose mean is 0 and variance
// 1, the moments of a standardised sample.
ParameterValues with_unit_moments(double a, double rho) {
    const double gamma = a * std::sqrt(1.0 - rho * rho);
    const double b = rho * a;
    const double scale = std::sqrt(gamma * gamma * gamma) / a;
    return {a, b, -scale * b / gamma, scale};
}

// The method of moments on a standardised sample: skewness
// S = 3 rho / sqrt(g) and excess kurtosis K = 3 (1 + 4 rho^2) / g with
// g = sqrt(a^2 - b^2) give rho^2 = S^2 / (3K - 4S^2); samples outside that
// range (K too small for S) are pulled inside it.
ParameterValues moment_start(double skewness, double kurtosis) {
    const double s2 = skewness * skewness;
    const double k = std::max(kurtosis, std::max(0.1, 2.0 * s2));
    const double rho = std::copysign(std::sqrt(std::min(0.81, s2 / (3.0 * k - 4.0 * s2))), skewness);
    const double gamma = 3.0 * (1.0 + 4.0 * rho * rho) / k;
    return with_unit_moments(gamma / std::sqrt(1.0 - rho * rho), rho);
}

// The mean log-likelihood over the free coordinates, with its gradient and
// Hessian.
struct Objective {
    const double* x;
    std::int64_t n;
    std::array<double, 4> fixed_theta;
    std::vector<std::size_t> free;

    std::array<double, 4> full(const std::vector<double>& v) const {
        std::array<double, 4> theta = fixed_theta;
        for (std::size_t k = 0; k < free.size(); ++k) {
            theta[free[k]] = v[k];
        }
        return theta;
    }

    double operator()(const std::vector<double>& v, std::vector<double>& g, std::vector<double>& h) const {
        const LikelihoodValue value = log_likelihood(x, n, full(v));
        const double inv_n = 1.0 / static_cast<double>(n);
        const std::size_t m = free.size();
        for (std::size_t i = 0; i < m; ++i) {
            g[i] = value.gradient[free[i]] * inv_n;
            for (std::size_t j = 0; j < m; ++j) {
                h[i * m + j] = value.hessian[free[i]][free[j]] * inv_n;
            }
        }
        return value.log_likelihood * inv_n;
    }
};

std::string as_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

bool all_finite(double f, const std::vector<double>& g) {
    return std::isfinite(f) && std::all_of(g.begin(), g.end(), [](double v) { return std::isfinite(v); });
}

}  // namespace

namespace detail {

// Newton's method with the analytic Hessian, damped (Levenberg-Marquardt)
// wherever the Hessian is not negative definite, and a backtracking line
// search that accepts only increases of the log-likelihood.  It has
// converged when it stops on the gradient, on Newton's predicted increase
// or on a vanishing step; not when the iterations run out or the line
// search finds no increase along a step that promised one.
Climb maximise(const ObjectiveFunction& objective, std::vector<double> v) {
    const std::size_t m = v.size();
    std::vector<double> g(m), h(m * m), trial(m), trial_g(m), trial_h(m * m), d(m);
    std::vector<double> further(m), further_g(m), further_h(m * m);
    double f = objective(v, g, h);
    if (!all_finite(f, g)) {
        throw std::invalid_argument("fit: the log-likelihood is not finite at the starting point");
    }
    int iteration = 0;
    bool converged = false;
    const auto at_rest = [&g] {
        double largest = 0.0;
        for (double gk : g) {
            largest = std::max(largest, std::fabs(gk));
        }
        return largest < gradient_tolerance;
    };
    for (; iteration < max_iterations; ++iteration) {
        if (at_rest()) {
            converged = true;
            break;
        }
        // Solve (-H + lambda I) d = g, raising lambda until the matrix is
        // positive definite: a Newton step near the maximum, a short
        // gradient step far from it.
        double size = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            size = std::max(size, std::fabs(h[k * m + k]));
        }
        double lambda = 0.0;
        std::vector<double> A(m * m);
        bool solved = false;
        bool damped = false;
        for (int attempt = 0; attempt < damping_attempts && !solved; ++attempt) {
            damped = attempt > 0;
            for (std::size_t k = 0; k < m * m; ++k) {
                A[k] = -h[k];
            }
            for (std::size_t k = 0; k < m; ++k) {
                A[k * m + k] += lambda;
            }
            solved = all_finite(0.0, A) && solve_positive(A, g, m, d);
            lambda = lambda == 0.0 ? 1e-8 * std::max(size, 1.0) : lambda * 4.0;
        }
        if (!solved) {
            // No direction at all (a Hessian that is not finite, or that no
            // damping makes definite): the climb cannot go on from here.
            if (at_rest()) {
                converged = true;
                break;
            }
            throw std::runtime_error("fit: no Newton direction at iteration " + std::to_string(iteration) +
                                     ": the Hessian of the log-likelihood is not finite or stays indefinite "
                                     "after " + std::to_string(damping_attempts) + " damping attempts");
        }
        double longest = 0.0;
        double slope = 0.0;
        for (std::size_t k = 0; k < m; ++k) {
            longest = std::max(longest, std::fabs(d[k]));
            slope += d[k] * g[k];
        }
        // d'g is twice the increase Newton predicts: once it is at the
        // rounding level of the mean log-likelihood there is nothing left.
        if (!(slope > 1e-15 * (1.0 + std::fabs(f)))) {
            converged = true;
            break;
        }
        // A step of more than 2 in log a or log scale is never taken at once.
        double alpha = longest > 2.0 ? 2.0 / longest : 1.0;
        double trial_f = f;
        bool accepted = false;
        for (int halving = 0; halving < 60; ++halving) {
            for (std::size_t k = 0; k < m; ++k) {
                trial[k] = v[k] + alpha * d[k];
            }
            trial_f = objective(trial, trial_g, trial_h);
            if (all_finite(trial_f, trial_g) && trial_f >= f + 1e-4 * alpha * slope) {
                accepted = true;
                break;
            }
            alpha *= 0.5;
        }
        if (!accepted) {
            break;  // no increase left to find at this precision
        }
        // A damped step taken whole lies in a region that curves upward:
        // along a ridge that rises towards b = +-a the damping keeps each
        // step short, and the climb would crawl.  Doubled while the
        // likelihood still rises (and within the cap on a step's length).
        if (damped && alpha == 1.0) {
            for (double longer = 2.0; longer * longest <= 2.0; longer *= 2.0) {
                for (std::size_t k = 0; k < m; ++k) {
                    further[k] = v[k] + longer * d[k];
                }
                const double further_f = objective(further, further_g, further_h);
                if (!(all_finite(further_f, further_g) && further_f > trial_f)) {
                    break;
                }
                alpha = longer;
                trial.swap(further);
                trial_g.swap(further_g);
                trial_h.swap(further_h);
                trial_f = further_f;
            }
        }
        v = trial;
        g = trial_g;
        h = trial_h;
        f = trial_f;
        if (alpha * longest < 1e-13) {
            ++iteration;
            converged = true;
            break;
        }
    }
    return {v, iteration, converged};
}

}  // namespace detail

namespace {

void require_fittable(const double* x, std::int64_t n) {
    if (n < 4) {
        throw std::invalid_argument("fit: needs at least 4 data points, got " + std::to_string(n));
    }
    for (std::int64_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) {
            throw std::invalid_argument("fit: data must be finite; found NaN or infinity at index " +
                                        std::to_string(i));
        }
    }
    if (std::all_of(x, x + n, [first = x[0]](double v) { return v == first; })) {
        throw std::invalid_argument("fit: all data points are equal; the distribution cannot be fitted");
    }
}

// The sample kurtosis is noisy, and near the Gaussian limit (large a) the
// likelihood is a long flat ridge: the moment estimate of a can lie far
// along it.  The start is the most likely of that estimate and a ladder of
// shapes with the same skew and moments, each placed by held (which puts a
// fixed loc or scale in).
template <class Held>
ParameterValues most_likely_start(const std::vector<double>& standard, const Standardisation& moments,
                                  const Held& held) {
    const auto n = static_cast<std::int64_t>(standard.size());
    const ParameterValues moment = held(moment_start(moments.skewness, moments.kurtosis));
    const double rho = moment.b / moment.a;
    ParameterValues start = moment;
    double most_likely = log_likelihood_value(standard.data(), n, to_theta(moment));
    for (const double a : {0.05, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 20.0, 50.0, 100.0}) {
        const ParameterValues candidate = held(with_unit_moments(a, rho));
        const double value = log_likelihood_value(standard.data(), n, to_theta(candidate));
        if (value > most_likely) {
            most_likely = value;
            start = candidate;
        }
    }
    return start;
}

}  // namespace

ParameterValues fit_start(const double* x, std::int64_t n) {
    require_fittable(x, n);
    std::vector<double> standard;
    const Standardisation moments = standardise(x, n, standard);
    const ParameterValues start = most_likely_start(standard, moments, [](ParameterValues p) { return p; });
    return {start.a, start.b, sample_loc(moments, start.loc), sample_scale(moments, start.scale)};
}

FitOutcome fit_nig_outcome(const double* x, std::int64_t n, std::optional<double> floc,
                           std::optional<double> fscale) {
    require_fittable(x, n);
    if (floc && !std::isfinite(*floc)) {
        throw std::invalid_argument("fit: floc must be finite");
    }
    if (fscale && !(*fscale > 0 && std::isfinite(*fscale))) {
        throw std::invalid_argument("fit: fscale must be positive and finite");
    }

    // Standardised, so that every coordinate has unit size and nothing
    // depends on the sample's scale: x = 2^e (mean + deviation z).
    std::vector<double> standard;
    const Standardisation moments = standardise(x, n, standard);
    const auto in_units = [&](double v) { return std::ldexp(v, -moments.exponent); };
    const auto held = [&](ParameterValues p) {
        if (floc) {
            p.loc = (in_units(*floc) - moments.mean) / moments.deviation;
        }
        if (fscale) {
            p.scale = in_units(*fscale) / moments.deviation;
        }
        return p;
    };
    const ParameterValues start = most_likely_start(standard, moments, held);

    Objective objective{standard.data(), n, to_theta(start), {}};
    for (std::size_t k = 0; k < 4; ++k) {
        if (!((k == 2 && floc) || (k == 3 && fscale))) {
            objective.free.push_back(k);
        }
    }
    std::vector<double> v;
    for (std::size_t k : objective.free) {
        v.push_back(objective.fixed_theta[k]);
    }
    const detail::ObjectiveFunction function = [&objective](const std::vector<double>& point, std::vector<double>& g,
                                                            std::vector<double>& h) { return objective(point, g, h); };
    const detail::Climb climb = detail::maximise(function, v);
    const ParameterValues best = from_theta(objective.full(climb.v));
    ParameterValues fitted{best.a, best.b, floc ? *floc : sample_loc(moments, best.loc),
                           fscale ? *fscale : sample_scale(moments, best.scale)};
    // The maximum can lie outside the doubles (a sample spread over most of
    // the double range has a scale beyond it, one of subnormal values a
    // scale below them): no parameters are then valid.
    if (!(std::isfinite(fitted.a) && std::isfinite(fitted.b) && std::isfinite(fitted.loc) &&
          std::isfinite(fitted.scale) && fitted.scale >= std::numeric_limits<double>::min())) {
        throw std::overflow_error("fit: the maximum-likelihood parameters are outside the double range (a = " +
                                  as_text(fitted.a) + ", b = " + as_text(fitted.b) + ", loc = " + as_text(fitted.loc) +
                                  ", scale = " + as_text(fitted.scale) + ")");
    }
    // b/a nearer 1 than a double resolves (tanh rounded to 1): the nearest
    // valid b.
    if (!(std::fabs(fitted.b) < fitted.a)) {
        fitted.b = std::copysign(std::nextafter(fitted.a, 0.0), fitted.b);
    }
    return {fitted, climb.iterations, climb.converged};
}

ParameterValues fit_nig(const double* x, std::int64_t n, std::optional<double> floc, std::optional<double> fscale) {
    return fit_nig_outcome(x, n, floc, fscale).parameters;
}

}  // namespace qel
