"""The frozen distribution: `norminvgauss(a, b, loc, scale)`, as SciPy's
`rv_frozen`, with the parameters bound."""

from typing import TYPE_CHECKING, Any, Generic, TypeVar, cast, overload

import numpy

from . import _native
from ._moments import requested
from ._types import Array, ArrayLike, FourMoments, OneMoment, RandomState, Scalar, Size, ThreeMoments, TwoMoments

if TYPE_CHECKING:
    from ._generic import norminvgauss_gen

_evaluate = _native.evaluate

# What a scalar x gives: numpy.float64 for scalar parameters, an array for
# array parameters.
R = TypeVar("R", numpy.float64, Array)


def _bound(value: Any) -> Any:
    """A parameter as it is read on every call: Python numbers as they are,
    anything else converted to a float64 array once."""
    return value if isinstance(value, (float, int)) else numpy.asarray(_native.refuse_complex(value), dtype=numpy.float64)


class norminvgauss_frozen(Generic[R]):
    """A normal-inverse Gaussian distribution with its parameters bound:
    the methods of `norminvgauss` less the parameters. `args` and `kwds`
    are the parameters as given, `dist` the family."""

    def __init__(self, dist: "norminvgauss_gen", a: Any, b: Any, loc: Any = 0.0, scale: Any = 1.0) -> None:
        self.dist = dist
        self.args = (a, b)
        self.kwds = {"loc": loc, "scale": scale}
        self._params = (_bound(a), _bound(b), _bound(loc), _bound(scale))

    def __repr__(self) -> str:
        a, b = self.args
        return f"norminvgauss(a={a!r}, b={b!r}, loc={self.kwds['loc']!r}, scale={self.kwds['scale']!r})"

    @overload
    def pdf(self, x: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def pdf(self, x: ArrayLike) -> Array: ...
    def pdf(self, x: Any) -> Any:
        """Probability density function at x."""
        return _evaluate("pdf", x, *self._params)

    @overload
    def logpdf(self, x: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def logpdf(self, x: ArrayLike) -> Array: ...
    def logpdf(self, x: Any) -> Any:
        """Log of the probability density function at x."""
        return _evaluate("logpdf", x, *self._params)

    @overload
    def cdf(self, x: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def cdf(self, x: ArrayLike) -> Array: ...
    def cdf(self, x: Any) -> Any:
        """Cumulative distribution function, P(X <= x)."""
        return _evaluate("cdf", x, *self._params)

    @overload
    def logcdf(self, x: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def logcdf(self, x: ArrayLike) -> Array: ...
    def logcdf(self, x: Any) -> Any:
        """Log of the cumulative distribution function."""
        return _evaluate("logcdf", x, *self._params)

    @overload
    def sf(self, x: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def sf(self, x: ArrayLike) -> Array: ...
    def sf(self, x: Any) -> Any:
        """Survival function, P(X > x)."""
        return _evaluate("sf", x, *self._params)

    @overload
    def logsf(self, x: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def logsf(self, x: ArrayLike) -> Array: ...
    def logsf(self, x: Any) -> Any:
        """Log of the survival function."""
        return _evaluate("logsf", x, *self._params)

    @overload
    def ppf(self, q: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def ppf(self, q: ArrayLike) -> Array: ...
    def ppf(self, q: Any) -> Any:
        """Percent point function (inverse of cdf)."""
        return _evaluate("ppf", q, *self._params)

    @overload
    def isf(self, q: Scalar) -> R: ...  # type: ignore[overload-overlap]
    @overload
    def isf(self, q: ArrayLike) -> Array: ...
    def isf(self, q: Any) -> Any:
        """Inverse survival function."""
        return _evaluate("isf", q, *self._params)

    def mean(self) -> R:
        """Mean."""
        return cast(R, _evaluate("mean", 0.0, *self._params))

    def var(self) -> R:
        """Variance."""
        return cast(R, _evaluate("var", 0.0, *self._params))

    def std(self) -> R:
        """Standard deviation."""
        return cast(R, _evaluate("std", 0.0, *self._params))

    def median(self) -> R:
        """Median."""
        return cast(R, _evaluate("median", 0.0, *self._params))

    def entropy(self) -> R:
        """Differential entropy."""
        return cast(R, _evaluate("entropy", 0.0, *self._params))

    @overload
    def stats(self, moments: TwoMoments = ...) -> tuple[R, R]: ...
    @overload
    def stats(self, moments: OneMoment) -> R: ...
    @overload
    def stats(self, moments: ThreeMoments) -> tuple[R, R, R]: ...
    @overload
    def stats(self, moments: FourMoments) -> tuple[R, R, R, R]: ...
    @overload
    def stats(self, moments: str) -> Any: ...
    def stats(self, moments: str = "mv") -> Any:
        """Mean, variance, skewness and excess kurtosis as requested by
        `moments` ("m", "v", "s", "k"): one value for one letter, a tuple
        otherwise."""
        out = tuple(_evaluate(statistic, 0.0, *self._params) for statistic in requested(moments))
        return out[0] if len(out) == 1 else out

    def interval(self, confidence: ArrayLike) -> tuple[Any, Any]:
        """The interval with probability `confidence` and equal tails."""
        return self.dist.interval(confidence, *self._params)

    def support(self) -> tuple[R, R]:
        """(-inf, inf) for valid parameters, (nan, nan) otherwise."""
        return (cast(R, _evaluate("support_lower", 0.0, *self._params)),
                cast(R, _evaluate("support_upper", 0.0, *self._params)))

    @overload
    def rvs(self: "norminvgauss_frozen[numpy.float64]", size: None = ..., random_state: RandomState = ...) -> numpy.float64: ...
    @overload
    def rvs(self, size: Size = ..., random_state: RandomState = ...) -> Array: ...
    def rvs(self, size: Size = None, random_state: RandomState = None) -> Any:
        """Exact random draws, shaped as SciPy shapes them."""
        return _native.sample(*self._params, size, random_state)
