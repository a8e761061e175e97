#pragma once
// The numpy-style documentation of the methods added beside the four
// element-wise originals, kept as data.

namespace qel::docstrings {

inline constexpr const char* logpdf = R"(Log of the probability density function.

Parameters
----------
x : array_like
    One-dimensional array of quantiles.

Returns
-------
logpdf : ndarray
    log f(x) for each element, evaluated in log space in the tails, so it is
    finite for every finite x (where f itself underflows to 0) and -inf at
    +-inf. NaN for NaN elements, and for every element when the parameters
    are invalid (a <= 0, |b| >= a, scale <= 0 or not finite).
)";

inline constexpr const char* sf = R"(Survival function, P(X > x).

Parameters
----------
x : array_like
    One-dimensional array of quantiles.

Returns
-------
sf : ndarray
    P(X > x) for each element, integrated over the upper tail itself, so it
    keeps its relative accuracy as it goes to 0, also beyond the cut-offs
    of cdf. NaN for NaN elements, and for every element when the parameters
    are invalid.
)";

inline constexpr const char* isf = R"(Inverse survival function: the x with P(X > x) = q.

Parameters
----------
q : array_like
    One-dimensional array of upper-tail probabilities in [0, 1].

Returns
-------
x : ndarray
    The quantile of upper-tail probability q for each element, accurate for
    q down to the smallest normal double; +inf for q = 0 and -inf for q = 1.
    NaN for q outside [0, 1], for NaN, and for every element when the
    parameters are invalid.
)";

inline constexpr const char* logcdf = R"(Log of the cumulative distribution function, log P(X <= x).

Parameters
----------
x : array_like
    One-dimensional array of quantiles.

Returns
-------
logcdf : ndarray
    log P(X <= x) for each element, finite for every finite x however deep
    in the lower tail (where the probability underflows, it follows from an
    integral scaled by the density at x). NaN for NaN elements, and for every
    element when the parameters are invalid.
)";

inline constexpr const char* logsf = R"(Log of the survival function, log P(X > x).

Parameters
----------
x : array_like
    One-dimensional array of quantiles.

Returns
-------
logsf : ndarray
    log P(X > x) for each element, finite for every finite x however deep
    in the upper tail. NaN for NaN elements, and for every element when the
    parameters are invalid.
)";

inline constexpr const char* mean = R"(Mean of the distribution, loc + scale b / g with g = sqrt(a^2 - b^2).

Returns
-------
mean : float
    NaN when the parameters are invalid.
)";

inline constexpr const char* var = R"(Variance of the distribution, scale^2 a^2 / g^3 with g = sqrt(a^2 - b^2).

Returns
-------
var : float
    NaN when the parameters are invalid.
)";

inline constexpr const char* std = R"(Standard deviation of the distribution, the square root of var().

Returns
-------
std : float
    NaN when the parameters are invalid.
)";

inline constexpr const char* median = R"(Median of the distribution: ppf at 0.5.

Returns
-------
median : float
    NaN when the parameters are invalid.
)";

inline constexpr const char* stats = R"(Mean, variance, skewness and excess kurtosis, from their closed forms.

Parameters
----------
moments : str, optional
    Which to return: any of "m" (mean), "v" (variance), "s" (skewness) and
    "k" (excess kurtosis). Default "mv".

Returns
-------
stats : float or tuple of float
    The requested moments in the order m, v, s, k: one float when one is
    requested, a tuple otherwise, as scipy.stats does. NaN when the
    parameters are invalid.
)";

inline constexpr const char* rvs = R"(Exact random draws of the distribution.

Draws through the normal variance-mean mixture: loc + scale (b V + sqrt(V) Z)
with Z standard normal and V inverse Gaussian (mean 1/sqrt(a^2 - b^2),
shape 1), spread over the OpenMP threads. The same random state gives the
same draws whatever the number of threads.

Parameters
----------
size : int or tuple of ints
    Number of draws, or the shape of the array of draws.
random_state : None, int, numpy.random.SeedSequence, numpy.random.Generator or numpy.random.RandomState, optional
    As in scipy.stats: None uses NumPy's global RandomState, an int seeds a
    new RandomState; a Generator or RandomState is used and advanced. A
    SeedSequence seeds a new Generator.

Returns
-------
draws : ndarray
    float64 array of shape `size` (one-dimensional for an int).

Raises
------
ValueError
    When a parameter is invalid (naming it) or a length in size is negative.
TypeError
    When size or random_state is of another kind.
)";

inline constexpr const char* fit = R"(Maximum-likelihood estimates of (a, b, loc, scale) for a sample.

Starts from the method of moments and climbs the log-likelihood, evaluated
in log space over the OpenMP threads, with its analytic gradient (BFGS in
the unconstrained coordinates log a, atanh(b/a), loc, log scale).

Parameters
----------
data : array_like
    One-dimensional sample: finite values, at least 4, not all equal.
floc : float, optional
    Hold loc fixed at this value.
fscale : float, optional
    Hold scale fixed at this value (positive).

Returns
-------
a, b, loc, scale : tuple of float

Raises
------
ValueError
    For data with NaN or infinities, fewer than 4 points or all points
    equal, or a fixed value out of range.
)";

inline constexpr const char* private_evaluate = R"(The native entry point of qel_scipy: `method` ("pdf", "cdf", ..., or a
statistic such as "mean", which ignores x) for every element of the
broadcast arguments, each with its own parameters, under SciPy's
conventions. Not part of the public interface: use qel_scipy.norminvgauss.
)";

inline constexpr const char* private_sample = R"(The native sampler of qel_scipy.norminvgauss.rvs: exact draws with
per-element parameters, shaped as SciPy shapes them. Not part of the public
interface.
)";

}  // namespace qel::docstrings
