#pragma once
// One element's distribution as the standardised record of its (a, b),
// moved to its own loc and scale, and the element-wise kernels on it, with
// SciPy's conventions: NaN for parameters outside the family
// (find_violation, the rule of parameters/outside_family.hpp without the
// errors it keeps for QEL's original methods), for NaN arguments and for
// probabilities outside [0, 1]; ppf(0) = -inf and ppf(1) = inf.  Each kernel applies loc and scale exactly as the record's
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
#include "../parameters/shape_constants.hpp"
#include "../parameters/standardised.hpp"
#include "../methods/method_table.hpp"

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
QEL_FORCE_INLINE Located locate(const QEL& standard, double loc, double scale) {
    return {&standard, loc, scale, 1.0 / scale, needs_log_scale(m) ? log_of_scale(scale) : 0.0,
            !find_violation(standard.params.a, standard.params.b, loc, scale)};
}

namespace located {

QEL_FORCE_INLINE double nan() { return std::numeric_limits<double>::quiet_NaN(); }

QEL_FORCE_INLINE double standardised(const Located& d, double x) { return qel::standardised(x, d.loc, d.scale, d.inv_scale); }

// The kernels, one per drop-in row of methods/method_table.hpp and named
// as it is, each for a valid element (the dispatch gives invalid ones NaN).
QEL_FORCE_INLINE double pdf(const Located& d, double x) {
    return placed_pdf(d.standard->params.shape, x, d.loc, d.scale, d.inv_scale);
}

QEL_FORCE_INLINE double logpdf(const Located& d, double x) {
    return placed_logpdf(d.standard->params.shape, x, d.loc, d.scale, d.inv_scale, d.log_scale);
}

QEL_FORCE_INLINE double cdf(const Located& d, double x) {
    // The record's cdf raises for NaN; SciPy's convention is NaN.
    return std::isnan(x) ? x : cdf_at(*d.standard, standardised(d, x));
}

QEL_FORCE_INLINE double logcdf(const Located& d, double x) { return logcdf_at(*d.standard, standardised(d, x)); }

QEL_FORCE_INLINE double sf(const Located& d, double x) { return sf_at(*d.standard, standardised(d, x)); }

QEL_FORCE_INLINE double logsf(const Located& d, double x) { return logsf_at(*d.standard, standardised(d, x)); }

QEL_FORCE_INLINE double ppf(const Located& d, double p) {
    // The record's ppf gives bracket ends for 0 and 1 and raises outside
    // [0, 1]; SciPy's convention is the limits and NaN.
    if (!(p > 0.0 && p < 1.0)) {
        if (p == 0.0) {
            return -std::numeric_limits<double>::infinity();
        }
        return p == 1.0 ? std::numeric_limits<double>::infinity() : nan();
    }
    return d.loc + d.scale * ppf_at(*d.standard, p);
}

QEL_FORCE_INLINE double isf(const Located& d, double q) { return d.loc + d.scale * isf_at(*d.standard, q); }

QEL_FORCE_INLINE double mean(const Located& d, double) { return d.loc + d.scale * moments_of(d.standard->params).mean; }

QEL_FORCE_INLINE double var(const Located& d, double) {
    const double deviation = d.scale * moments_of(d.standard->params).deviation;
    return deviation * deviation;
}

QEL_FORCE_INLINE double std(const Located& d, double) { return d.scale * moments_of(d.standard->params).deviation; }

QEL_FORCE_INLINE double skew(const Located& d, double) { return moments_of(d.standard->params).skewness; }

QEL_FORCE_INLINE double kurtosis(const Located& d, double) { return moments_of(d.standard->params).kurtosis; }

QEL_FORCE_INLINE double median(const Located& d, double) { return d.loc + d.scale * median_of(*d.standard); }

QEL_FORCE_INLINE double entropy(const Located& d, double) { return entropy_of(*d.standard) + d.log_scale; }

QEL_FORCE_INLINE double support_lower(const Located&, double) { return -std::numeric_limits<double>::infinity(); }

QEL_FORCE_INLINE double support_upper(const Located&, double) { return std::numeric_limits<double>::infinity(); }

}  // namespace located
}  // namespace qel
