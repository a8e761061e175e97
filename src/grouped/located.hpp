#pragma once
// One element's distribution as the standardised record of its (a, b),
// moved to its own loc and scale, and the element-wise kernels on it, with
// SciPy's conventions: NaN for invalid parameters (find_violation), for
// NaN arguments and for probabilities outside [0, 1]; ppf(0) = -inf and
// ppf(1) = inf.  Each kernel applies loc and scale exactly as the record's
// own kernels do (x standardised as the record standardises it, the density
// placed at loc and scale, a quantile as loc + scale y), so
// that for a record at loc 0 and scale 1 the result is, bit for bit, that
// of a record built with the element's loc and scale.

#include <cmath>
#include <limits>

#include "../density/density.hpp"
#include "../distribution/cumulative.hpp"
#include "../distribution/entropy.hpp"
#include "../distribution/qel.hpp"
#include "../distribution/quantiles.hpp"
#include "../parameters/moments.hpp"
#include "../parameters/standardised.hpp"
#include "method.hpp"

namespace qel {

struct Located {
    const QEL* standard;  // loc 0, scale 1
    double loc;
    double scale;
    double inv_scale;
    double log_scale;  // only where the method needs it
    bool valid;
};

// Whether a method's kernel needs log scale, which costs a logarithm per
// element where the scales vary.
constexpr bool needs_log_scale(Method m) { return m == Method::logpdf || m == Method::entropy; }

template <Method m>
Located locate(const QEL& standard, double loc, double scale) {
    return {&standard, loc, scale, 1.0 / scale, needs_log_scale(m) ? std::log(scale) : 0.0,
            !find_violation(standard.params.a, standard.params.b, loc, scale)};
}

namespace located {

inline double nan() { return std::numeric_limits<double>::quiet_NaN(); }

inline double standardised(const Located& d, double x) { return qel::standardised(x, d.loc, d.scale, d.inv_scale); }

template <Method m>
double evaluate(const Located& d, double x) {
    if (!d.valid) {
        return nan();
    }
    const QEL& q = *d.standard;
    if constexpr (m == Method::pdf) {
        return placed_pdf(q.params.shape, x, d.loc, d.scale, d.inv_scale);
    } else if constexpr (m == Method::logpdf) {
        return placed_logpdf(q.params.shape, x, d.loc, d.scale, d.inv_scale, d.log_scale);
    } else if constexpr (m == Method::cdf) {
        // The record's cdf raises for NaN; SciPy's convention is NaN.
        return std::isnan(x) ? x : cdf_at(q, standardised(d, x));
    } else if constexpr (m == Method::logcdf) {
        return logcdf_at(q, standardised(d, x));
    } else if constexpr (m == Method::sf) {
        return sf_at(q, standardised(d, x));
    } else if constexpr (m == Method::logsf) {
        return logsf_at(q, standardised(d, x));
    } else if constexpr (m == Method::ppf) {
        // The record's ppf gives bracket ends for 0 and 1 and raises
        // outside [0, 1]; SciPy's convention is the limits and NaN.
        if (!(x > 0.0 && x < 1.0)) {
            if (x == 0.0) {
                return -std::numeric_limits<double>::infinity();
            }
            return x == 1.0 ? std::numeric_limits<double>::infinity() : nan();
        }
        return d.loc + d.scale * ppf_at(q, x);
    } else if constexpr (m == Method::isf) {
        return d.loc + d.scale * isf_at(q, x);
    } else if constexpr (m == Method::mean) {
        return d.loc + d.scale * moments_of(q.params).mean;
    } else if constexpr (m == Method::var) {
        const double deviation = d.scale * moments_of(q.params).deviation;
        return deviation * deviation;
    } else if constexpr (m == Method::std) {
        return d.scale * moments_of(q.params).deviation;
    } else if constexpr (m == Method::skew) {
        return moments_of(q.params).skewness;
    } else if constexpr (m == Method::kurtosis) {
        return moments_of(q.params).kurtosis;
    } else if constexpr (m == Method::median) {
        return d.loc + d.scale * median_of(q);
    } else if constexpr (m == Method::entropy) {
        return entropy_of(q) + d.log_scale;
    } else if constexpr (m == Method::support_lower) {
        return -std::numeric_limits<double>::infinity();
    } else {
        static_assert(m == Method::support_upper);
        return std::numeric_limits<double>::infinity();
    }
}

}  // namespace located
}  // namespace qel
