"""The frozen distribution: `norminvgauss(a, b, loc, scale)`, a SciPy
`rv_continuous_frozen` with the parameters bound, whose per-element
methods, stats, interval, support and rvs take qel's native paths on the
parameters converted once."""

from typing import TYPE_CHECKING, Any, Generic, overload

import numpy
from scipy.stats._distn_infrastructure import rv_continuous_frozen  # type: ignore[import-untyped]

from . import _methods, _native
from ._moments import requested
from ._types import (
    R,
    Array,
    ArrayLike,
    FourMoments,
    FrozenOfQ,
    FrozenOfX,
    FrozenStatistic,
    OneMoment,
    RandomState,
    Size,
    ThreeMoments,
    TwoMoments,
)

if TYPE_CHECKING:
    from ._generic import norminvgauss_gen

_evaluate = _native.evaluate


def _bound(value: Any) -> Any:
    """A parameter as it is read on every call: Python numbers as they are,
    anything else converted to a float64 array once."""
    return value if isinstance(value, (float, int)) else numpy.asarray(_native.refuse_non_real(value), dtype=numpy.float64)


class norminvgauss_frozen(rv_continuous_frozen, Generic[R]):  # type: ignore[misc]
    """A normal-inverse Gaussian distribution with its parameters bound:
    the methods of `norminvgauss` less the parameters. As in SciPy, `args`
    and `kwds` are the parameters as given, `dist` a family of its own
    (with its own `random_state`), and `a` and `b` the ends of the
    support."""

    if TYPE_CHECKING:
        dist: norminvgauss_gen
        pdf: FrozenOfX[R]
        logpdf: FrozenOfX[R]
        cdf: FrozenOfX[R]
        logcdf: FrozenOfX[R]
        sf: FrozenOfX[R]
        logsf: FrozenOfX[R]
        ppf: FrozenOfQ[R]
        isf: FrozenOfQ[R]
        mean: FrozenStatistic[R]
        var: FrozenStatistic[R]
        std: FrozenStatistic[R]
        median: FrozenStatistic[R]
        entropy: FrozenStatistic[R]

    def __init__(self, dist: "norminvgauss_gen", *args: Any, **kwds: Any) -> None:
        super().__init__(dist, *args, **kwds)
        a, b, loc, scale = _methods.split(args, kwds, self.dist._parse_args)
        self._params = (_bound(a), _bound(b), _bound(loc), _bound(scale))

    def __repr__(self) -> str:
        a, b, loc, scale = _methods.split(self.args, self.kwds, self.dist._parse_args)
        return f"norminvgauss(a={a!r}, b={b!r}, loc={loc!r}, scale={scale!r})"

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
        """The interval with probability `confidence` and equal tails, each
        end found on its own tail."""
        return self.dist.interval(confidence, *self._params)

    def support(self) -> tuple[R, R]:
        """(-inf, inf) for valid parameters, (nan, nan) otherwise."""
        lower: R = _evaluate("support_lower", 0.0, *self._params)  # type: ignore[assignment]
        upper: R = _evaluate("support_upper", 0.0, *self._params)  # type: ignore[assignment]
        return lower, upper

    @overload
    def rvs(self: "norminvgauss_frozen[numpy.float64]", size: None = ..., random_state: RandomState = ...) -> numpy.float64: ...
    @overload
    def rvs(self, size: Size = ..., random_state: RandomState = ...) -> Array: ...
    def rvs(self, size: Size = None, random_state: RandomState = None) -> Any:
        """Exact random draws, shaped as SciPy shapes them; with
        `random_state` None, from the object's own `random_state`."""
        state = self.dist._random_state if random_state is None else random_state
        return _native.sample(*self._params, size, state)


_methods.attach(norminvgauss_frozen, _methods.frozen)
