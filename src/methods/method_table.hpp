#pragma once
// Every element-wise method, one row each: QEL's methods (registered by the
// binding from these rows), the drop-in's per-element methods (the
// grouping's dispatch, the binding's lookup by name and the Python wrappers
// of python/qel_scipy/, which build their methods and docstrings from the
// rows the binding exports) and the stubs' signatures (tools/stubs.py reads
// this file) all come from it, so a new method is its kernel and one row
// here.
//
// row(name, argument, on_qel, drop_in, path, kernel, summary):
//   name      the method's Python name, and its kernel's in the drop-in,
//             located::name;
//   argument  x (a function of x), q (of a probability), v (of a normal
//             score) or none (a statistic of the parameters alone);
//   on_qel    original (a method of QEL in the one-dimensional frame, its
//             argument arg0), shaped (a method of QEL taking scalars and any
//             shape, its argument named as above) or absent;
//   drop_in   method (a method of the drop-in), internal (a statistic that
//             only other methods read) or absent;
//   path      how a record evaluates a call's values (on_record.hpp):
//             density (the density's lanes), tail (the tail methods'
//             evaluator), quantile (the quantiles' evaluator), each (the
//             kernel per element), map (the normal-score map), none (a
//             statistic);
//   kernel    the record's kernel of one value that the path gives the
//             doubles of (none for the map and the statistics);
//   summary   the first line of the drop-in's docstring (QEL's docstrings
//             are the binding's, docstrings::name).
#define QEL_METHODS(row)                                                                                         \
    row(pdf, x, original, method, density, pdf_at, "Probability density function at x.")                         \
    row(logpdf, x, shaped, method, density, logpdf_at,                                                            \
        "Log of the probability density function at x, finite for every finite x.")                               \
    row(cdf, x, original, method, tail, cdf_at, "Cumulative distribution function, P(X <= x).")                   \
    row(logcdf, x, shaped, method, tail, logcdf_at,                                                               \
        "Log of the cumulative distribution function, finite for every finite x.")                                \
    row(sf, x, shaped, method, tail, sf_at, "Survival function, P(X > x), integrated over the upper tail itself.") \
    row(logsf, x, shaped, method, tail, logsf_at, "Log of the survival function, finite for every finite x.")     \
    row(ppf, q, original, method, quantile, ppf_at,                                                                   \
        "Percent point function (inverse of cdf): -inf at 0, inf at 1, NaN outside [0, 1].")                      \
    row(isf, q, shaped, method, quantile, isf_at, "Inverse survival function: inf at 0, -inf at 1, NaN outside [0, 1].") \
    row(qel_values_from_normal_values, v, original, absent, map, none, "The normal-score map, ppf(norm.cdf(v)).")  \
    row(mean, none, absent, method, none, none, "Mean, loc + scale b / sqrt(a^2 - b^2).")                         \
    row(var, none, absent, method, none, none, "Variance, scale^2 a^2 / (a^2 - b^2)^(3/2).")                      \
    row(std, none, absent, method, none, none, "Standard deviation.")                                             \
    row(median, none, absent, method, none, none, "Median.")                                                      \
    row(entropy, none, absent, method, none, none, "Differential entropy, -E[log f(X)].")                         \
    row(skew, none, absent, internal, none, none, "Skewness.")                                                    \
    row(kurtosis, none, absent, internal, none, none, "Excess kurtosis.")                                         \
    row(support_lower, none, absent, internal, none, none, "Lower end of the support: -inf for valid parameters.") \
    row(support_upper, none, absent, internal, none, none, "Upper end of the support: inf for valid parameters.")

// Filters on a column: QEL_IF_<column>_<value>(text) is the text where the
// row has that value, else nothing.
#define QEL_IF_ON_QEL_original(...) __VA_ARGS__
#define QEL_IF_ON_QEL_shaped(...) __VA_ARGS__
#define QEL_IF_ON_QEL_absent(...)
#define QEL_IF_ORIGINAL_original(...) __VA_ARGS__
#define QEL_IF_ORIGINAL_shaped(...)
#define QEL_IF_ORIGINAL_absent(...)
#define QEL_IF_SHAPED_original(...)
#define QEL_IF_SHAPED_shaped(...) __VA_ARGS__
#define QEL_IF_SHAPED_absent(...)
#define QEL_IF_DROP_IN_method(...) __VA_ARGS__
#define QEL_IF_DROP_IN_internal(...) __VA_ARGS__
#define QEL_IF_DROP_IN_absent(...)

namespace qel {

enum class Method {
#define QEL_METHOD_ENUMERATOR(name, argument, on_qel, drop_in, path, kernel, summary) name,
    QEL_METHODS(QEL_METHOD_ENUMERATOR)
#undef QEL_METHOD_ENUMERATOR
};

enum class Path { density, tail, quantile, each, map, none };

constexpr Path path_of(Method m) {
    switch (m) {
#define QEL_METHOD_PATH(name, argument, on_qel, drop_in, path, kernel, summary) \
    case Method::name: return Path::path;
        QEL_METHODS(QEL_METHOD_PATH)
#undef QEL_METHOD_PATH
    }
    return Path::none;
}

// The tail methods' evaluator: which tail a method asks, and whether its log.
constexpr bool asks_lower_tail(Method m) { return m == Method::cdf || m == Method::logcdf; }
constexpr bool asks_log(Method m) { return m == Method::logcdf || m == Method::logsf || m == Method::logpdf; }

// A drop-in row as qel_scipy reads it: argument x, q, statistic (of the
// parameters alone) or internal.
struct MethodRow {
    const char* name;
    Method method;
    const char* argument;
    const char* summary;
};

#define QEL_DROP_IN_ARGUMENT(argument, drop_in) QEL_DROP_IN_ARGUMENT_##drop_in(argument)
#define QEL_DROP_IN_ARGUMENT_method(argument) QEL_DROP_IN_ARGUMENT_OF_##argument
#define QEL_DROP_IN_ARGUMENT_internal(argument) "internal"
#define QEL_DROP_IN_ARGUMENT_OF_x "x"
#define QEL_DROP_IN_ARGUMENT_OF_q "q"
#define QEL_DROP_IN_ARGUMENT_OF_none "statistic"

inline constexpr MethodRow drop_in_rows[] = {
#define QEL_METHOD_ROW(name, argument, on_qel, drop_in, path, kernel, summary) \
    QEL_IF_DROP_IN_##drop_in({#name, Method::name, QEL_DROP_IN_ARGUMENT(argument, drop_in), summary},)
    QEL_METHODS(QEL_METHOD_ROW)
#undef QEL_METHOD_ROW
};

}  // namespace qel
