"""The normal-inverse Gaussian family for SciPy's distribution
infrastructure (SciPy 1.16 and later)::

    from scipy import stats
    NIG = stats.make_distribution(NormalInverseGaussian())
    X = NIG(a=1.5, b=0.5)
    X.cdf(0.3), X.icdf(0.99), X.sample(10, rng=np.random.default_rng(1))

The infrastructure validates the parameters against the domains below
(elements outside give NaN), broadcasts them, and adds loc and scale by
transformation (``X * scale + loc``); every method here is evaluated by
qel on the standardised variable, vectorised over the parameter arrays.
"""

from typing import Any

import numpy

from . import _native
from ._moments import central_moment, raw_moment, standardized_moment


def _evaluate(method: str, x: Any, a: Any, b: Any, loc: float, scale: float) -> Any:
    # SciPy's log-space quadratures (the log of the entropy, of moments)
    # pass real points as complex numbers with zero imaginary parts, and
    # points it has set aside as NaN ones; any other complex input is
    # refused as the drop-in refuses it.
    points = numpy.asarray(x)
    if numpy.iscomplexobj(points):
        real = points.imag == 0
        if numpy.all(real | numpy.isnan(points.imag)):
            points = numpy.where(real, points.real, numpy.nan)
    return _native.evaluate(method, points, a, b, loc, scale)


def _minus_a(*, a: Any, **_: Any) -> Any:
    """The lower end of b's domain: b lies strictly between -a and a."""
    return -numpy.asarray(a)


class NormalInverseGaussian:
    """The normal-inverse Gaussian family with parameters a > 0 (tail
    heaviness) and -a < b < a (asymmetry), on the whole real line, as
    `scipy.stats.norminvgauss` parameterises it."""

    __make_distribution_version__ = "1.16.0"

    # Fresh dicts on every reading: make_distribution takes the "typical"
    # entries out of the dicts it is given, so shared ones would lose them
    # after the first family made.  The typical ranges are constants, inside
    # the domain for every typical a: SciPy's generic checks draw them for
    # parameters that are out of their domains too (NaN, negative, infinite
    # a), where a range that followed a would be empty or unbounded.
    @property
    def parameters(self) -> dict[str, dict[str, Any]]:
        return {
            "a": {"endpoints": (0.0, numpy.inf), "inclusive": (False, False), "typical": (0.5, 5.0)},
            "b": {"endpoints": (_minus_a, "a"), "inclusive": (False, False), "typical": (-0.4, 0.4)},
        }

    # Where draws of x for SciPy's generic checks come from: the bulk of the
    # typical shapes, a few standard deviations either side of 0.
    @property
    def support(self) -> dict[str, Any]:
        return {"endpoints": (-numpy.inf, numpy.inf), "inclusive": (True, True), "typical": (-5.0, 5.0)}

    def pdf(self, x: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("pdf", x, a, b, 0.0, 1.0)

    def logpdf(self, x: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("logpdf", x, a, b, 0.0, 1.0)

    def cdf(self, x: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("cdf", x, a, b, 0.0, 1.0)

    def logcdf(self, x: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("logcdf", x, a, b, 0.0, 1.0)

    def ccdf(self, x: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("sf", x, a, b, 0.0, 1.0)

    def logccdf(self, x: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("logsf", x, a, b, 0.0, 1.0)

    def icdf(self, p: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("ppf", p, a, b, 0.0, 1.0)

    def iccdf(self, p: Any, *, a: Any, b: Any) -> Any:
        return _evaluate("isf", p, a, b, 0.0, 1.0)

    def median(self, *, a: Any, b: Any) -> Any:
        return _evaluate("median", 0.0, a, b, 0.0, 1.0)

    def entropy(self, *, a: Any, b: Any) -> Any:
        return _evaluate("entropy", 0.0, a, b, 0.0, 1.0)

    def sample(self, shape: Any, *, a: Any, b: Any, rng: Any = None) -> Any:
        # `shape` is the full shape, the parameters' broadcast shape last.
        # The infrastructure passes invalid parameters as NaN and expects
        # NaN draws for them, where the sampler refuses them: those
        # elements are drawn from a stand-in and replaced.
        valid = numpy.broadcast_to(_native.valid(a, b, 0.0, 1.0), tuple(shape))
        if valid.all():
            return _native.sample(a, b, 0.0, 1.0, tuple(shape), rng)
        draws = numpy.asarray(
            _native.sample(numpy.where(valid, a, 1.0), numpy.where(valid, b, 0.0), 0.0, 1.0, tuple(shape), rng)
        )
        draws[~valid] = numpy.nan
        return draws[()]

    def moment(self, order: Any, kind: str = "raw", *, a: Any, b: Any) -> Any:
        """Raw, central and standardised moments of every order, exactly,
        from the cumulants."""
        return {"raw": raw_moment, "central": central_moment, "standardized": standardized_moment}[kind](order, a, b)
