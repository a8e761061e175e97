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

_evaluate = _native.evaluate


def _minus_a(*, a: Any, **_: Any) -> Any:
    """The lower end of b's domain: b lies strictly between -a and a."""
    return -numpy.asarray(a)


def _minus_half_a(*, a: Any, **_: Any) -> Any:
    return -0.5 * numpy.asarray(a)


def _half_a(*, a: Any, **_: Any) -> Any:
    return 0.5 * numpy.asarray(a)


class NormalInverseGaussian:
    """The normal-inverse Gaussian family with parameters a > 0 (tail
    heaviness) and -a < b < a (asymmetry), on the whole real line, as
    `scipy.stats.norminvgauss` parameterises it."""

    __make_distribution_version__ = "1.16.0"

    parameters = {
        "a": {"endpoints": (0.0, numpy.inf), "inclusive": (False, False), "typical": (0.5, 5.0)},
        "b": {"endpoints": (_minus_a, "a"), "inclusive": (False, False), "typical": (_minus_half_a, _half_a)},
    }
    support = {"endpoints": (-numpy.inf, numpy.inf), "inclusive": (True, True)}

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
        """The moments with closed forms: the mean, the variance, the
        skewness and the (non-excess) kurtosis; None for the others, which
        the infrastructure then derives or integrates."""
        statistic = {("raw", 1): "mean", ("central", 2): "var", ("standardized", 3): "skew",
                     ("standardized", 4): "kurtosis"}.get((kind, int(order)))
        if statistic is None:
            return None
        value = _evaluate(statistic, 0.0, a, b, 0.0, 1.0)
        # SciPy's standardised fourth moment is the kurtosis itself, not
        # the excess over the normal's 3.
        return value + 3.0 if statistic == "kurtosis" else value
