"""`norminvgauss`: the normal-inverse Gaussian family with the calling
conventions of `scipy.stats.norminvgauss`, evaluated by qel."""

from typing import Any, overload

import numpy

from . import _native
from ._frozen import norminvgauss_frozen
from ._moments import requested
from ._types import (
    Array,
    ArrayLike,
    FourMoments,
    OneMoment,
    RandomState,
    Scalar,
    Size,
    ThreeMoments,
    TwoMoments,
)

_evaluate = _native.evaluate


class norminvgauss_gen:
    """A normal-inverse Gaussian continuous random variable, as
    `scipy.stats.norminvgauss`, computed by qel.

    Every method takes the shape parameters `a` (tail heaviness, a > 0) and
    `b` (asymmetry, |b| < a) and optionally `loc` and `scale`, all
    broadcast against each other and against `x` (or `q`) as NumPy
    broadcasts. Scalars in give a numpy.float64 out; arrays an array of the
    broadcast shape. Arrays of (a, b) are grouped by distinct pair, each
    pair evaluated once for all its elements. Invalid parameters (a <= 0,
    |b| >= a, scale <= 0, anything not finite) give NaN, as do NaN
    arguments and probabilities outside [0, 1]; ppf(0) = -inf and
    ppf(1) = inf.

    Calling the object, ``norminvgauss(a, b, loc=0, scale=1)``, freezes the
    parameters.
    """

    name = "norminvgauss"
    shapes = "a, b"
    numargs = 2

    def __repr__(self) -> str:
        return "qel_scipy.norminvgauss"

    # Each method has an overload for scalars (a numpy.float64 back) and one
    # for anything array-like (an array back). mypy sees them overlap, and
    # they do in one case only: a 0-d array is array-like and gives a
    # numpy.float64 at run time, as in SciPy.
    @overload
    def __call__(  # type: ignore[overload-overlap]
        self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0
    ) -> norminvgauss_frozen[numpy.float64]: ...
    @overload
    def __call__(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> norminvgauss_frozen[Array]: ...
    def __call__(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Freeze the parameters: a distribution of x alone."""
        return norminvgauss_frozen(self, a, b, loc, scale)

    def freeze(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Freeze the parameters, as calling the object does."""
        return norminvgauss_frozen(self, a, b, loc, scale)

    # --- functions of x -------------------------------------------------

    @overload
    def pdf(self, x: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def pdf(
        self, x: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def pdf(self, x: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Probability density function at x."""
        return _evaluate("pdf", x, a, b, loc, scale)

    @overload
    def logpdf(self, x: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def logpdf(
        self, x: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def logpdf(self, x: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Log of the probability density function at x, finite for every
        finite x."""
        return _evaluate("logpdf", x, a, b, loc, scale)

    @overload
    def cdf(self, x: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def cdf(
        self, x: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def cdf(self, x: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Cumulative distribution function, P(X <= x)."""
        return _evaluate("cdf", x, a, b, loc, scale)

    @overload
    def logcdf(self, x: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def logcdf(
        self, x: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def logcdf(self, x: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Log of the cumulative distribution function, finite for every
        finite x."""
        return _evaluate("logcdf", x, a, b, loc, scale)

    @overload
    def sf(self, x: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def sf(
        self, x: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def sf(self, x: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Survival function, P(X > x), integrated over the upper tail
        itself."""
        return _evaluate("sf", x, a, b, loc, scale)

    @overload
    def logsf(self, x: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def logsf(
        self, x: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def logsf(self, x: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Log of the survival function, finite for every finite x."""
        return _evaluate("logsf", x, a, b, loc, scale)

    @overload
    def ppf(self, q: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def ppf(
        self, q: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def ppf(self, q: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Percent point function (inverse of cdf): -inf at 0, inf at 1,
        NaN outside [0, 1]."""
        return _evaluate("ppf", q, a, b, loc, scale)

    @overload
    def isf(self, q: Scalar, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def isf(
        self, q: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def isf(self, q: Any, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Inverse survival function: inf at 0, -inf at 1, NaN outside
        [0, 1]."""
        return _evaluate("isf", q, a, b, loc, scale)

    # --- statistics of the parameters ----------------------------------

    @overload
    def mean(self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def mean(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def mean(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Mean, loc + scale b / sqrt(a^2 - b^2)."""
        return _evaluate("mean", 0.0, a, b, loc, scale)

    @overload
    def var(self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def var(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def var(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Variance, scale^2 a^2 / (a^2 - b^2)^(3/2)."""
        return _evaluate("var", 0.0, a, b, loc, scale)

    @overload
    def std(self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def std(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def std(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Standard deviation."""
        return _evaluate("std", 0.0, a, b, loc, scale)

    @overload
    def median(self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def median(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def median(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Median."""
        return _evaluate("median", 0.0, a, b, loc, scale)

    @overload
    def entropy(self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def entropy(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> Array: ...
    def entropy(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> Any:
        """Differential entropy, -E[log f(X)]."""
        return _evaluate("entropy", 0.0, a, b, loc, scale)

    @overload
    def stats(  # type: ignore[overload-overlap]
        self, a: Scalar, b: Scalar, loc: Scalar = ..., scale: Scalar = ..., moments: TwoMoments = ...
    ) -> tuple[numpy.float64, numpy.float64]: ...
    @overload
    def stats(self, a: Scalar, b: Scalar, loc: Scalar = ..., scale: Scalar = ..., *, moments: OneMoment) -> numpy.float64: ...  # type: ignore[overload-overlap]
    @overload
    def stats(
        self, a: Scalar, b: Scalar, loc: Scalar = ..., scale: Scalar = ..., *, moments: ThreeMoments
    ) -> tuple[numpy.float64, numpy.float64, numpy.float64]: ...
    @overload
    def stats(
        self, a: Scalar, b: Scalar, loc: Scalar = ..., scale: Scalar = ..., *, moments: FourMoments
    ) -> tuple[numpy.float64, numpy.float64, numpy.float64, numpy.float64]: ...
    @overload
    def stats(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = ..., scale: ArrayLike = ..., moments: TwoMoments = ...
    ) -> tuple[Array, Array]: ...
    @overload
    def stats(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = ..., scale: ArrayLike = ..., *, moments: OneMoment
    ) -> Array: ...
    @overload
    def stats(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = ..., scale: ArrayLike = ..., moments: str = ...
    ) -> Any: ...
    def stats(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0, moments: str = "mv") -> Any:
        """Mean ("m"), variance ("v"), skewness ("s") and excess kurtosis
        ("k"), as requested by `moments`, in that order: one value for one
        letter, a tuple otherwise."""
        out = tuple(_evaluate(statistic, 0.0, a, b, loc, scale) for statistic in requested(moments))
        return out[0] if len(out) == 1 else out

    def interval(self, confidence: ArrayLike, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0,
                 scale: ArrayLike = 1.0) -> tuple[Any, Any]:
        """The interval with probability `confidence` and equal tails on
        either side: (ppf(t), isf(t)) with t = (1 - confidence) / 2, each
        end found on its own tail."""
        alpha = numpy.asarray(confidence)
        if numpy.any((alpha > 1) | (alpha < 0)):
            raise ValueError("alpha must be between 0 and 1 inclusive")
        tail = (1.0 - alpha) / 2
        return _evaluate("ppf", tail, a, b, loc, scale), _evaluate("isf", tail, a, b, loc, scale)

    def support(self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0) -> tuple[Any, Any]:
        """(-inf, inf) where the parameters are valid, (nan, nan) elsewhere."""
        return (_evaluate("support_lower", 0.0, a, b, loc, scale),
                _evaluate("support_upper", 0.0, a, b, loc, scale))

    # --- draws and fitting ----------------------------------------------

    @overload
    def rvs(self, a: Scalar, b: Scalar, loc: Scalar = ..., scale: Scalar = ..., size: None = ...,  # type: ignore[overload-overlap]
            random_state: RandomState = ...) -> numpy.float64: ...
    @overload
    def rvs(self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = ..., scale: ArrayLike = ..., size: Size = ...,
            random_state: RandomState = ...) -> Array: ...
    def rvs(self, a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0, size: Size = None,
            random_state: RandomState = None) -> Any:
        """Exact random draws. `size` None gives the parameters' broadcast
        shape; otherwise the parameters must broadcast to `size`.
        `random_state`: None (NumPy's global RandomState), an int (seeds a
        new RandomState), a SeedSequence (seeds a new Generator), a
        Generator or a RandomState. Invalid parameters raise ValueError."""
        return _native.sample(a, b, loc, scale, size, random_state)

    def fit(self, data: ArrayLike, *args: float, **kwds: Any) -> tuple[float, float, float, float]:
        """Maximum-likelihood estimates (a, b, loc, scale) of a sample.

        `floc` and `fscale` hold loc and scale. Starting guesses (positional,
        or `loc=` and `scale=`) are accepted and not needed: the fit starts
        from the method of moments. Holding a or b, and methods other than
        "MLE", raise NotImplementedError.
        """
        floc = kwds.pop("floc", None)
        fscale = kwds.pop("fscale", None)
        method = kwds.pop("method", "MLE")
        kwds.pop("loc", None)
        kwds.pop("scale", None)
        held = sorted(set(kwds) & {"f0", "f1", "fa", "fb", "fix_a", "fix_b"})
        if held:
            raise NotImplementedError(f"norminvgauss.fit: holding {', '.join(held)} is not supported")
        if kwds:
            raise TypeError(f"Unknown arguments: {kwds}.")
        if str(method).upper() != "MLE":
            raise NotImplementedError(f"norminvgauss.fit: method {method!r} is not supported; use 'MLE'")
        if len(args) > 4:
            raise TypeError("Too many positional arguments.")
        data = numpy.asarray(_native.refuse_complex(data), dtype=float)
        if not numpy.isfinite(data).all():
            raise ValueError("The data contains non-finite values.")
        return _native.fit(data, floc=floc, fscale=fscale)

    def nnlf(self, theta: ArrayLike, x: ArrayLike) -> Any:
        """Negative log-likelihood of the sample x at theta = (a, b, loc,
        scale): inf where the parameters are invalid."""
        values = [float(v) for v in numpy.asarray(_native.refuse_complex(theta), dtype=float).ravel()]
        if len(values) != 4:
            raise ValueError(f"theta must be (a, b, loc, scale), got {len(values)} values")
        a, b, loc, scale = values
        if not _native.valid(a, b, loc, scale):
            return numpy.inf
        return -numpy.sum(_evaluate("logpdf", x, a, b, loc, scale), axis=0)


norminvgauss = norminvgauss_gen()
