"""SciPy's interface to the normal-inverse Gaussian distribution, computed
by qel.

``from qel_scipy import norminvgauss`` in place of
``from scipy.stats import norminvgauss``: the same methods, arguments,
broadcasting, result types and conventions, in native code. With arrays
of parameters, pdf and logpdf take each element's own in lanes; the other
methods group the elements by distinct (a, b), one record per pair.

`NormalInverseGaussian` is the family for SciPy's distribution
infrastructure: ``scipy.stats.make_distribution(NormalInverseGaussian())``.
"""

try:
    import scipy.stats  # type: ignore[import-untyped]  # noqa: F401
except ImportError as error:  # pragma: no cover - exercised without SciPy installed
    raise ImportError("qel_scipy needs SciPy (pip install scipy, or pip install '.[scipy]' in the repository)") from error

from ._family import NormalInverseGaussian
from ._frozen import norminvgauss_frozen
from ._generic import norminvgauss, norminvgauss_gen

__all__ = ["NormalInverseGaussian", "norminvgauss", "norminvgauss_frozen", "norminvgauss_gen"]
