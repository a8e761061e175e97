"""`norminvgauss`: the normal-inverse Gaussian family with the calling
conventions of `scipy.stats.norminvgauss`, evaluated by qel.

The family is a `scipy.stats.rv_continuous`, so that what SciPy's machinery
does with a distribution (expect, moment, fit with held shapes, other
optimizers and the method of moments, random_state, argument checks,
`scipy.stats.fit`, `goodness_of_fit`) comes from SciPy itself, while every
public method with a native counterpart takes qel's path: the per-element
methods of the native method table (_methods.py), stats, rvs, the default
maximum-likelihood fit, interval, support and nnlf.
"""

import math
from typing import TYPE_CHECKING, Any, overload

import numpy
from scipy.stats import rv_continuous  # type: ignore[import-untyped]
from scipy.stats._censored_data import CensoredData  # type: ignore[import-untyped]
from scipy.stats._distn_infrastructure import _ShapeInfo  # type: ignore[import-untyped]

from . import _methods, _native
from ._frozen import norminvgauss_frozen
from ._moments import raw_moment, requested
from ._types import (
    Array,
    ArrayLike,
    FourMoments,
    FunctionOfQ,
    FunctionOfX,
    OneMoment,
    RandomState,
    Scalar,
    Size,
    Statistic,
    ThreeMoments,
    TwoMoments,
)

_evaluate = _native.evaluate

# Keywords that ask SciPy's generic fit for what the native fit does not
# do: a held shape parameter, another optimizer.
_GENERIC_FIT_KEYWORDS = frozenset({"f0", "f1", "fa", "fb", "fix_a", "fix_b", "optimizer"})


class norminvgauss_gen(rv_continuous):  # type: ignore[misc]
    """A normal-inverse Gaussian continuous random variable, as
    `scipy.stats.norminvgauss`, computed by qel.

    Every method takes the shape parameters `a` (tail heaviness, a > 0) and
    `b` (asymmetry, |b| < a) and optionally `loc` and `scale`, all
    broadcast against each other and against `x` (or `q`) as NumPy
    broadcasts. Scalars in give a numpy.float64 out; arrays an array of the
    broadcast shape. With arrays of (a, b), pdf and logpdf take each
    element's parameters in lanes; the other methods group the elements by
    distinct pair, one record per pair. Invalid parameters (a <= 0,
    |b| >= a, scale <= 0, anything not finite) give NaN, as do NaN
    arguments and probabilities outside [0, 1]; ppf(0) = -inf and
    ppf(1) = inf.

    As in SciPy, the attributes `a` and `b` of the family are the ends of
    its support (-inf and inf); the shape parameters are arguments of the
    methods. Calling the object, ``norminvgauss(a, b, loc=0, scale=1)``,
    freezes the parameters.
    """

    # Built from the native method table below; typed here.
    if TYPE_CHECKING:
        pdf: FunctionOfX
        logpdf: FunctionOfX
        cdf: FunctionOfX
        logcdf: FunctionOfX
        sf: FunctionOfX
        logsf: FunctionOfX
        ppf: FunctionOfQ
        isf: FunctionOfQ
        mean: Statistic
        var: Statistic
        std: Statistic
        median: Statistic
        entropy: Statistic

    def __repr__(self) -> str:
        return "qel_scipy.norminvgauss"

    def _shape_info(self) -> list[Any]:
        return [_ShapeInfo("a", False, (0, numpy.inf), (False, False)),
                _ShapeInfo("b", False, (-numpy.inf, numpy.inf), (False, False))]

    def _argcheck(self, a: Any, b: Any) -> Any:
        return _native.valid(a, b, 0.0, 1.0)

    # --- freezing ---------------------------------------------------------

    @overload
    def __call__(
        self, a: Scalar, b: Scalar, loc: Scalar = 0.0, scale: Scalar = 1.0
    ) -> norminvgauss_frozen[numpy.float64]: ...
    @overload
    def __call__(
        self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = 0.0, scale: ArrayLike = 1.0
    ) -> norminvgauss_frozen[Array]: ...
    def __call__(self, *args: Any, **kwds: Any) -> Any:
        """Freeze the parameters: a distribution of x alone."""
        return norminvgauss_frozen(self, *args, **kwds)

    def freeze(self, *args: Any, **kwds: Any) -> Any:
        """Freeze the parameters, as calling the object does."""
        return norminvgauss_frozen(self, *args, **kwds)

    # --- statistics -------------------------------------------------------

    def _stats(self, a: Any, b: Any) -> tuple[Any, Any, Any, Any]:
        return (_evaluate("mean", 0.0, a, b, 0.0, 1.0), _evaluate("var", 0.0, a, b, 0.0, 1.0),
                _evaluate("skew", 0.0, a, b, 0.0, 1.0), _evaluate("kurtosis", 0.0, a, b, 0.0, 1.0))

    def _munp(self, n: Any, a: Any, b: Any) -> Any:
        return raw_moment(n, a, b)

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
    def stats(self, *args: Any, **kwds: Any) -> Any:
        """Mean ("m"), variance ("v"), skewness ("s") and excess kurtosis
        ("k"), as requested by `moments`, in that order: one value for one
        letter, a tuple otherwise."""
        (a, b), loc, scale, moments = self._parse_args_stats(*args, **kwds)
        out = tuple(_evaluate(statistic, 0.0, a, b, loc, scale) for statistic in requested(moments))
        return out[0] if len(out) == 1 else out

    def interval(self, confidence: ArrayLike, *args: Any, **kwds: Any) -> tuple[Any, Any]:
        """The interval with probability `confidence` and equal tails on
        either side: (ppf(t), isf(t)) with t = (1 - confidence) / 2, each
        end found on its own tail."""
        alpha = numpy.asarray(_native.refuse_non_real(confidence), dtype=float)
        if numpy.any((alpha > 1) | (alpha < 0)):
            raise ValueError("alpha must be between 0 and 1 inclusive")
        tail = (1.0 - alpha) / 2
        a, b, loc, scale = _methods.split(args, kwds, self._parse_args)
        return _evaluate("ppf", tail, a, b, loc, scale), _evaluate("isf", tail, a, b, loc, scale)

    def support(self, *args: Any, **kwds: Any) -> tuple[Any, Any]:
        """(-inf, inf) where the parameters are valid, (nan, nan) elsewhere."""
        a, b, loc, scale = _methods.split(args, kwds, self._parse_args)
        return (_evaluate("support_lower", 0.0, a, b, loc, scale),
                _evaluate("support_upper", 0.0, a, b, loc, scale))

    # --- draws and fitting ------------------------------------------------

    @overload
    def rvs(self, a: Scalar, b: Scalar, loc: Scalar = ..., scale: Scalar = ..., size: None = ...,  # type: ignore[overload-overlap]
            random_state: RandomState = ...) -> numpy.float64: ...
    @overload
    def rvs(self, a: ArrayLike, b: ArrayLike, loc: ArrayLike = ..., scale: ArrayLike = ..., size: Size = ...,
            random_state: RandomState = ...) -> Array: ...
    def rvs(self, *args: Any, **kwds: Any) -> Any:
        """Exact random draws. `size` None gives the parameters' broadcast
        shape; otherwise the parameters must broadcast to `size`.
        `random_state`: None (the family's own `random_state`, NumPy's
        global RandomState unless assigned), an int (seeds a new
        RandomState), a SeedSequence (seeds a new Generator), a Generator or
        a RandomState. Invalid parameters raise ValueError."""
        random_state = kwds.pop("random_state", None)
        (a, b), loc, scale, size = self._parse_args_rvs(*args, **kwds)
        return _native.sample(a, b, loc, scale, size, self._random_state if random_state is None else random_state)

    def _rvs(self, a: Any, b: Any, size: Any = None, random_state: Any = None) -> Any:
        return _native.sample(a, b, 0.0, 1.0, size, random_state)

    def fit(self, data: Any, *args: Any, **kwds: Any) -> tuple[numpy.float64, numpy.float64, numpy.float64, numpy.float64]:
        """Estimates (a, b, loc, scale) of a sample, as numpy.float64.

        Maximum likelihood by qel's native fit (Newton's method with the
        analytic Hessian), with `floc` and `fscale` holding loc and scale;
        starting guesses (positional, or `loc=` and `scale=`) are accepted
        and not needed. Holding a or b (`f0`, `fa`, `fix_a`, `f1`, `fb`,
        `fix_b`), another `optimizer`, ``method="MM"`` and censored data go
        to SciPy's generic fit, on qel's log density and moments, started
        from qel's fit.
        """
        method = str(kwds.get("method", "MLE")).lower()
        if method != "mle" or _GENERIC_FIT_KEYWORDS & set(kwds) or isinstance(data, CensoredData):
            return tuple(numpy.float64(v) for v in super().fit(data, *args, **kwds))  # type: ignore[return-value]
        kwds.pop("method", None)
        floc = kwds.pop("floc", None)
        fscale = kwds.pop("fscale", None)
        kwds.pop("loc", None)
        kwds.pop("scale", None)
        if kwds:
            raise TypeError(f"Unknown arguments: {kwds}.")
        if len(args) > self.numargs:
            raise TypeError("Too many input arguments.")
        sample = numpy.asarray(_native.refuse_non_real(data), dtype=float).ravel()
        if not numpy.isfinite(sample).all():
            raise ValueError("The data contains non-finite values.")
        a, b, loc, scale = _native.fit(sample, floc=floc, fscale=fscale)
        return numpy.float64(a), numpy.float64(b), numpy.float64(loc), numpy.float64(scale)

    def _fitstart(self, data: Any, args: Any = None) -> tuple[Any, ...]:
        # SciPy's generic fit starts from qel's maximum-likelihood fit, and
        # from a valid shape with SciPy's loc and scale where that fails.
        if not isinstance(data, CensoredData):
            try:
                return tuple(_native.fit(numpy.asarray(data, dtype=float).ravel()))
            except (ValueError, RuntimeError, OverflowError):
                pass
        return tuple(super()._fitstart(data, (1.0, 0.0) if args is None else args))

    def nnlf(self, theta: ArrayLike, x: ArrayLike) -> numpy.float64:
        """Negative log-likelihood of the sample x at theta = (a, b, loc,
        scale): inf where the parameters are invalid."""
        values = [float(v) for v in numpy.asarray(_native.refuse_non_real(theta), dtype=float).ravel()]
        if len(values) != 4:
            raise ValueError(f"theta must be (a, b, loc, scale), got {len(values)} values")
        a, b, loc, scale = values
        if not _native.valid(a, b, loc, scale):
            return numpy.float64(math.inf)
        return numpy.float64(-numpy.sum(_evaluate("logpdf", x, a, b, loc, scale), axis=0))


_methods.attach(norminvgauss_gen, _methods.unbound)
_methods.attach(norminvgauss_gen, _methods.kernel, prefix="_")

norminvgauss = norminvgauss_gen(name="norminvgauss", shapes="a, b")
