/*
 * Holds the Python help texts for the distribution's methods, the fit result and the private
 * native entry points; nothing here computes anything. `inline constexpr` lets several source
 * files include the header and share one definition of each pointer. The longer texts are raw
 * literals, so line breaks and indentation reach the reader as typed, and the first closing
 * parenthesis directly followed by a double quote ends the text. The formulas describe one family,
 * with a > 0, |b| < a and g = sqrt(a^2 - b^2), so a changed formula or NaN rule has to be carried
 * through each text that states it.
 */
#pragma once
// The documentation of QEL's methods, kept as data: the four element-wise
// originals' one line each, and numpy-style for the methods added beside
// them.

namespace qel::docstrings {

inline constexpr const char* pdf = "Compute the QEL pdf for each element in the provided 1-D NumPy array";
inline constexpr const char* cdf = "Compute the QEL cdf for each element in the provided 1-D NumPy array";
// Adjacent literals are joined with nothing between them, so the space before the closing quote is
// what keeps "spline" and "approximation" apart.
inline constexpr const char* ppf =
    "Compute the QEL ppf (inverse cdf) for each element in the provided 1-D NumPy array using a cubic spline "
    "approximation";
// Equal cumulative probability links the two variables: x = 0 has normal probability 0.5 and so
// maps to the median.
inline constexpr const char* qel_values_from_normal_values =
    "Given an array of values from a normal variable, map them to QEL quantiles via y = qel.ppf(norm.cdf(x)).";

// The log of a computed pdf could not keep this promise: doubles end near 4.9e-324, whose log is
// about -744, so any much smaller density would become 0 and its log -inf.
inline constexpr const char* logpdf = R"(Log of the probability density function.

Parameters
----------
x : array_like
    Quantiles: a scalar or an array of any shape.

Returns
-------
logpdf : numpy.float64 or ndarray
    log f(x) for each element, evaluated in log space in the tails, so it is
    finite for every finite x (where f itself underflows to 0) and -inf at
    +-inf. NaN for NaN elements, and for every element when the parameters
    are invalid (a <= 0, |b| >= a, scale <= 0 or not finite).
)";

// 1 - cdf could not keep this accuracy: doubles just below 1 are about 1.1e-16 apart, so a tail of
// 1e-20 would come out as 0.
inline constexpr const char* sf = R"(Survival function, P(X > x).

Parameters
----------
x : array_like
    Quantiles: a scalar or an array of any shape.

Returns
-------
sf : numpy.float64 or ndarray
    P(X > x) for each element, integrated over the upper tail itself, so it
    keeps its relative accuracy as it goes to 0, also beyond the cut-offs
    of cdf. NaN for NaN elements, and for every element when the parameters
    are invalid.
)";

// Not interchangeable with ppf(1 - q): for q = 1e-20 the difference rounds to 1, the probability
// whose quantile is +inf. The infinities sit at the opposite ends from ppf's because a larger q
// means a smaller x.
inline constexpr const char* isf = R"(Inverse survival function: the x with P(X > x) = q.

Parameters
----------
q : array_like
    Upper-tail probabilities in [0, 1]: a scalar or an array of any shape.

Returns
-------
x : numpy.float64 or ndarray
    The quantile of upper-tail probability q for each element, accurate for
    q down to the smallest normal double; +inf for q = 0 and -inf for q = 1.
    NaN for q outside [0, 1], for NaN, and for every element when the
    parameters are invalid.
)";

// Dividing the tail integral by the density at x leaves a factor whose log can be added to log
// f(x), so the probability itself is never needed. A log of -1000 stands for about 1e-434, which
// no double can hold.
inline constexpr const char* logcdf = R"(Log of the cumulative distribution function, log P(X <= x).

Parameters
----------
x : array_like
    Quantiles: a scalar or an array of any shape.

Returns
-------
logcdf : numpy.float64 or ndarray
    log P(X <= x) for each element, finite for every finite x however deep
    in the lower tail (where the probability underflows, it follows from an
    integral scaled by the density at x). NaN for NaN elements, and for every
    element when the parameters are invalid.
)";

// Mirror of logcdf: reflecting the variable about loc and changing the sign of b turns the upper
// tail into a lower one.
inline constexpr const char* logsf = R"(Log of the survival function, log P(X > x).

Parameters
----------
x : array_like
    Quantiles: a scalar or an array of any shape.

Returns
-------
logsf : numpy.float64 or ndarray
    log P(X > x) for each element, finite for every finite x however deep
    in the upper tail. NaN for NaN elements, and for every element when the
    parameters are invalid.
)";

// For a = 5 and b = 3, g is 4, so loc = 0 and scale = 1 give 0.75. The sign of b decides on which
// side of loc the mean lies, and |b| = a would divide by zero.
inline constexpr const char* mean = R"(Mean of the distribution, loc + scale b / g with g = sqrt(a^2 - b^2).

Returns
-------
mean : float
    NaN when the parameters are invalid.
)";

// loc is absent because a shift leaves the spread alone. For a = 5, b = 3 and scale = 2 the value
// is 4 * 25 / 64 = 1.5625.
inline constexpr const char* var = R"(Variance of the distribution, scale^2 a^2 / g^3 with g = sqrt(a^2 - b^2).

Returns
-------
var : float
    NaN when the parameters are invalid.
)";

// This variable shares its name with namespace std. Lookup of a name before :: ignores variables,
// so std::string would still resolve inside this namespace.
inline constexpr const char* std = R"(Standard deviation of the distribution, the square root of var().

Returns
-------
std : float
    NaN when the parameters are invalid.
)";

// Equals the mean only when b = 0, where the distribution is symmetric about loc; otherwise the
// skew pulls the mean towards the longer tail.
inline constexpr const char* median = R"(Median of the distribution: ppf at 0.5.

Returns
-------
median : float
    NaN when the parameters are invalid.
)";

// The letters select but do not order: "kv" gives (variance, excess kurtosis). The last two do not
// depend on loc or scale: a = 5 and b = 3 give a skewness of 3 b / (a sqrt(g)) = 0.9 and an excess
// kurtosis of 3 (1 + 4 b^2 / a^2) / g = 1.83.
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

// The mixture agrees with mean and var: V has mean 1/g and variance 1/g^3, so b V + sqrt(V) Z has
// mean b/g and variance b^2/g^3 + 1/g = a^2/g^3. For a = 5 and b = 3 that is 9/64 + 16/64 = 25/64.
// Both terms must use the same V, or the draws follow another distribution.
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

// The coordinates remove the constraints: exp gives a positive a and scale, and b = a tanh(v)
// keeps |b| < a for any finite v, so in exact arithmetic no Newton step leaves the family. For a =
// 5 and b = 3, v is atanh(0.6) = 0.693. Scaling by a power of two changes the exponents and not
// the digits of ordinary doubles.
inline constexpr const char* fit = R"(Maximum-likelihood estimates of (a, b, loc, scale) for a sample.

Standardises the sample (after scaling it by the power of two at its
largest magnitude, so that the result does not depend on the data's scale),
starts from the method of moments (or the most likely of a ladder of shapes
with the same moments) and climbs the log-likelihood, evaluated in log space
over the OpenMP threads, by Newton's method with its analytic gradient and
Hessian in the unconstrained coordinates log a, atanh(b/a), loc, log scale:
damped where the Hessian is not negative definite, with a backtracking line
search that accepts only increases. See fit_summary for standard errors and
how the climb ended.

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
RuntimeError
    When no damping of the Hessian gives a Newton direction at a point that
    has not converged (the message names the iteration).
OverflowError
    When the maximum lies outside the doubles (loc or scale beyond the
    largest double, or the scale below the smallest normal double).
)";

inline constexpr const char* private_evaluate = R"(The native entry point of qel_scipy: `method` ("pdf", "cdf", ..., or a
statistic such as "mean", which ignores x) for every element of the
broadcast arguments, each with its own parameters, under SciPy's
conventions. Not part of the public interface: use qel_scipy.norminvgauss.
)";

// The ladder covers samples the method of moments cannot match: in this family the excess kurtosis
// exceeds 5/3 of the squared skewness (1.83 against 1.35 for a = 5, b = 3), and a sample's need
// not.
inline constexpr const char* private_fit_start = R"(Where fit starts with loc and scale free, as (a, b, loc, scale): the
most likely of the method of moments' estimate and a ladder of shapes with
the sample's skew, mean and variance. A robust guess at a fraction of the
fit's cost, for qel_arch's starting values. It refuses the samples fit
refuses, with fit's errors; its loc and scale are not checked against the
double range as fit's are. Not part of the public interface.
)";

// The second term comes from the change of variable: a variance of 4 halves the density and so
// takes log(4) / 2 = 0.693 off. Without it a larger variance would not pay for its wider spread.
inline constexpr const char* private_log_likelihood = R"(The native log-likelihood of qel_arch: the sum over i of
log f(x_i / sqrt(variance_i)) - log(variance_i) / 2, f the density of
(a, b, loc, scale), x and variance one-dimensional and of one length. NaN
where the parameters are outside the family or a variance is not positive.
Not part of the public interface: use qel_arch.NormalInverseGaussian.
)";

inline constexpr const char* private_methods = R"(The rows of qel_scipy's per-element method table: (name, argument,
summary) for each method `_evaluate` knows, argument being "x", "q",
"statistic" or "internal". Not part of the public interface.
)";

inline constexpr const char* private_quiet = R"(A QEL built without its report line, for the companion modules, which
build objects on their callers' behalf. Not part of the public interface.
)";

inline constexpr const char* private_sample = R"(The native sampler of qel_scipy.norminvgauss.rvs: exact draws with
per-element parameters, shaped as SciPy shapes them. Not part of the public
interface.
)";

// Standard errors belong to the coordinates they are computed in, so the Hessian here is the one
// in (a, b, loc, scale) and not the one in the logarithmic coordinates fit climbs in.
inline constexpr const char* fit_summary = R"(Maximum-likelihood fit with standard errors and model-choice figures.

The same fit as `fit` (same arguments, same estimates, same errors), with
what it has to say beside the parameters.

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
summary : QEL.FitSummary
    With `params` (a, b, loc, scale), `loglik`, `aic`, `bic`, `nobs`, the
    covariance `cov` of the estimated parameters (named in `free`) and their
    standard errors `stderr`, `converged`, `iterations`, and `dist()`, the
    fitted distribution. The covariance is the inverse of the observed
    information: minus the analytic Hessian of the log-likelihood in SciPy's
    coordinates (a, b, loc, scale), at the estimates.

Raises
------
ValueError
    For data with NaN or infinities, fewer than 4 points or all points
    equal, or a fixed value out of range.
)";

// With loc held, `cov` is 3 by 3 while `stderr` still has four entries, the third NaN, so a row of
// `cov` must be found through `free`. With k = 3, loglik = -100 and nobs = 100, aic is 206 and bic
// about 213.8.
inline constexpr const char* fit_summary_type = R"(Result of QEL.fit_summary: a maximum-likelihood fit and its diagnostics.

Attributes
----------
params : tuple of float
    The estimates (a, b, loc, scale); a held loc or scale as given.
free : tuple of str
    Names of the estimated parameters, in the order of `cov`.
cov : ndarray
    Covariance of the estimated parameters (len(free) square), the inverse
    of minus the analytic Hessian of the log-likelihood in SciPy's
    coordinates at the estimates; NaN when that Hessian is not negative
    definite.
stderr : tuple of float
    Standard errors aligned with `params`: square roots of the diagonal of
    `cov`, NaN for a held parameter.
loglik : float
    Log-likelihood at the estimates.
aic, bic : float
    Akaike's 2k - 2 loglik and Schwarz's k log(nobs) - 2 loglik, with k the
    number of estimated parameters.
nobs : int
    Size of the sample.
converged : bool
    Whether Newton's method stopped at a maximum: on the gradient, on its
    predicted increase or on a vanishing step, rather than at its iteration
    limit or on a line search that found no increase.
iterations : int
    Newton steps taken.
)";

inline constexpr const char* fit_summary_dist = R"(The fitted distribution, QEL(*params).

Returns
-------
dist : QEL
    A new object (which prints its report line, as QEL(...) does).
)";

// Neither route works everywhere: deep in the lower tail, the whole moment less the upper part
// subtracts two nearly equal numbers. The sides are compared by |X|^n because for odd n the
// positive and negative parts of x^n cancel, and a small integral could hide large pieces.
inline constexpr const char* partial_moment = R"(Lower partial moment E[X^n; X <= z], the integral of x^n f(x) up to z.

Parameters
----------
n : int
    Order, from 0 (the cumulative distribution) to 1000.
z : array_like
    Upper limits: a scalar or an array of any shape.

Returns
-------
moment : numpy.float64 or ndarray
    E[X^n; X <= z] for each element: 0 at -inf, the moment E[X^n] at +inf
    (inf where it exceeds the largest double). Formed either as the integral
    up to z or as the whole moment less the integral above z, whichever has
    the smaller part to integrate, measured by E[|X|^n] on each side, so that
    it is accurate to some 1e-13 of E[|X|^n; X <= z] however heavy the tail
    beyond z, and keeps its relative accuracy however deep z lies in the
    lower tail; from order 1 at the exact (z - loc) / scale. Checked to
    1e-12 of that scale for orders up to 12, a from 1e-3 to 1e8 and b within
    1e-9 of +-a; higher orders where the moments stay inside the double
    range. NaN for NaN elements, and for every element when the parameters
    are invalid (a <= 0, |b| >= a, scale <= 0 or not finite); from order 1
    also when a - |b| is below about 5e-299, where a tail reaches past the
    largest double and its moment cannot be formed.

Raises
------
ValueError
    When n is negative (as SciPy's moment) or above 1000.
)";

// A first partial moment of -0.15 at q = 0.05 gives -3. At q = 1 the limit is +inf and the
// quotient is the mean; at q = 0 it would be 0 / 0. In exact arithmetic the result does not exceed
// the mean.
inline constexpr const char* expected_shortfall = R"(Expected shortfall: the mean of X over its lower tail of probability q.

E[X | X <= ppf(q)], as a value of X with no change of sign: for returns,
the mean return in the worst fraction q of outcomes (negative for a loss).
It is the first partial moment up to the quantile over q, both from the
tails' own integrals.

Parameters
----------
q : array_like
    Tail probabilities in (0, 1]: a scalar or an array of any shape.

Returns
-------
es : numpy.float64 or ndarray
    E[X | X <= ppf(q)] for each element; the mean for q = 1. NaN for q = 0
    (no tail to average), for q outside [0, 1], for NaN, and for every
    element when the parameters are invalid, as SciPy's
    norminvgauss.expect(lambda x: x, ub=ppf(q), conditional=True) gives;
    also when a - |b| is below about 5e-299, as partial_moment.
)";


}  // namespace qel::docstrings
