#pragma once
// The drop-in's per-element methods, one row each.  The grouping's
// dispatch (per_element.cpp), the binding's lookup by name and the Python
// wrappers (python/qel_scipy/, which build their methods and docstrings
// from the rows the binding exports) are all generated from this table,
// so a new method is its kernel in located.hpp and one row here.
//
// row(name, argument, summary):
//   name      the method's Python name and its kernel's, located::name;
//   argument  x (a function of x), q (of a probability), statistic (of the
//             parameters alone; x is ignored) or internal (a statistic that
//             only other methods read, not a method of its own);
//   summary   the first line of its docstring.
#define QEL_PER_ELEMENT_METHODS(row)                                                                 \
    row(pdf, x, "Probability density function at x.")                                                 \
    row(logpdf, x, "Log of the probability density function at x, finite for every finite x.")       \
    row(cdf, x, "Cumulative distribution function, P(X <= x).")                                       \
    row(logcdf, x, "Log of the cumulative distribution function, finite for every finite x.")        \
    row(sf, x, "Survival function, P(X > x), integrated over the upper tail itself.")                 \
    row(logsf, x, "Log of the survival function, finite for every finite x.")                         \
    row(ppf, q, "Percent point function (inverse of cdf): -inf at 0, inf at 1, NaN outside [0, 1].") \
    row(isf, q, "Inverse survival function: inf at 0, -inf at 1, NaN outside [0, 1].")               \
    row(mean, statistic, "Mean, loc + scale b / sqrt(a^2 - b^2).")                                    \
    row(var, statistic, "Variance, scale^2 a^2 / (a^2 - b^2)^(3/2).")                                 \
    row(std, statistic, "Standard deviation.")                                                        \
    row(median, statistic, "Median.")                                                                 \
    row(entropy, statistic, "Differential entropy, -E[log f(X)].")                                    \
    row(skew, internal, "Skewness.")                                                                  \
    row(kurtosis, internal, "Excess kurtosis.")                                                       \
    row(support_lower, internal, "Lower end of the support: -inf for valid parameters.")              \
    row(support_upper, internal, "Upper end of the support: inf for valid parameters.")

namespace qel {

enum class Method {
#define QEL_METHOD_ENUMERATOR(name, argument, summary) name,
    QEL_PER_ELEMENT_METHODS(QEL_METHOD_ENUMERATOR)
#undef QEL_METHOD_ENUMERATOR
};

// The quantiles (the rows of argument q): each costs the record's table
// several tail values.
constexpr bool answers_quantiles(Method m) { return m == Method::ppf || m == Method::isf; }

// The methods that answer from the record's tails (and may build its table).
constexpr bool uses_tails(Method m) {
    return m == Method::cdf || m == Method::logcdf || m == Method::sf || m == Method::logsf || answers_quantiles(m);
}

struct MethodRow {
    const char* name;
    Method method;
    const char* argument;
    const char* summary;
};

inline constexpr MethodRow method_table[] = {
#define QEL_METHOD_ROW(name, argument, summary) {#name, Method::name, #argument, summary},
    QEL_PER_ELEMENT_METHODS(QEL_METHOD_ROW)
#undef QEL_METHOD_ROW
};

}  // namespace qel
