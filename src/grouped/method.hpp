#pragma once
// What a call over per-element parameters computes: a function of x, or a
// statistic of the parameters alone (which ignores x).

namespace qel {

enum class Method {
    pdf,
    logpdf,
    cdf,
    logcdf,
    sf,
    logsf,
    ppf,
    isf,
    mean,
    var,
    std,
    skew,
    kurtosis,
    median,
    entropy,
    support_lower,  // -inf for valid parameters
    support_upper,  // inf for valid parameters
};

// The methods that answer from the record's tails (and may build its table).
constexpr bool uses_tails(Method m) {
    return m == Method::cdf || m == Method::logcdf || m == Method::sf || m == Method::logsf || m == Method::ppf ||
           m == Method::isf;
}

}  // namespace qel
