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

}  // namespace qel
