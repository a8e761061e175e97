"""GARCH models with normal-inverse Gaussian innovations, for the `arch` package.

`NormalInverseGaussian` is an `arch` error distribution: the innovations
of a volatility model, with mean 0 and variance 1, drawn from the
normal-inverse Gaussian family.  Give it to a model as its distribution::

    from arch.univariate import GARCH, ConstantMean
    import qel_arch

    model = ConstantMean(returns, volatility=GARCH(1, 0, 1),
                         distribution=qel_arch.NormalInverseGaussian())
    result = model.fit(disp="off")

or through `qel_arch.arch_model`, which takes the arguments of
`arch.arch_model` and also accepts ``dist="nig"`` (or any `Distribution`
object), which `arch.arch_model` does not.

Shape parameters: ``a > 0`` (tail heaviness, SciPy's ``a``) and
``rho = b / a`` in (-1, 1) (asymmetry; negative for a heavier lower tail).
With ``gamma = a sqrt(1 - rho^2)`` the innovation is
``scipy.stats.norminvgauss(a, b, loc, scale)`` (and ``qel.QEL(a, b, loc,
scale)``) with::

    b     = rho a
    scale = gamma^(3/2) / a        = a^(1/2) (1 - rho^2)^(3/4)
    loc   = -scale b / gamma       = -rho gamma^(1/2)

which makes its mean 0 and its variance 1; its skewness is
``3 rho / gamma^(1/2)`` and its excess kurtosis ``3 (1 + 4 rho^2) / gamma``.
Both bounds are boxes, so the optimiser moves freely within them.

The log-likelihood of a whole series is one call into qel's native log
density, with no object built per parameter set.  The other methods build
a `qel.QEL` for the parameters without its report line: arch asks for
them on every forecast.  Nothing here prints, also when a fitted model is
copied or pickled.

The methods check their arguments as arch's own distributions do, with
arch's own checks (the same exceptions, types and messages): parameters
outside the bounds, probabilities outside [0, 1] or NaN, residuals that are
NaN, bad sizes and flags raise; a negative order gives NaN.

This module needs `arch` (and so pandas and statsmodels); `qel` itself
needs only NumPy.
"""

from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from typing import Any

import numpy as np

try:
    import arch
    from arch.univariate.distribution import Distribution
except ImportError as error:  # pragma: no cover - exercised without arch installed
    raise ImportError("qel_arch needs the arch package (pip install arch)") from error
# arch's own argument checks, which its distributions call, so that this one
# raises what they raise, word for word.
from arch.univariate.distribution import _check_pits, _check_size  # noqa: E402
from arch.utility._validation import _describe, _fail, check_array, check_bool, check_float, check_int  # noqa: E402
from arch.utility.array import as_float64, ensure1d  # noqa: E402

import qel
from qel_scipy._moments import located_moment

__all__ = ["NormalInverseGaussian", "arch_model", "scipy_parameters"]

# Bounds of the shape parameters.  a below 0.01 has an excess kurtosis above
# 300, a above 1000 is indistinguishable from the normal on any series that
# fits in memory; |rho| above 0.99 puts gamma below a seventh of a.
A_BOUNDS = (0.01, 1000.0)
RHO_BOUND = 0.99

_NIG_NAMES = ("nig", "normalinversegaussian", "normal-inverse gaussian", "norminvgauss")


def scipy_parameters(a: float, rho: float) -> tuple[float, float, float, float]:
    """(a, b, loc, scale) of the standardised innovation with shape (a, rho),
    as scipy.stats.norminvgauss and qel.QEL take them."""
    one_minus = (1.0 - rho) * (1.0 + rho)
    gamma = a * math.sqrt(one_minus)
    scale = math.sqrt(a) * one_minus**0.75
    return a, rho * a, -rho * math.sqrt(gamma), scale


class NormalInverseGaussian(Distribution):
    """Normal-inverse Gaussian innovations with mean 0 and variance 1, for
    `arch` volatility models.

    Parameters
    ----------
    seed : {int, Generator, RandomState}, optional
        Random number generator, or an int to seed ``np.random.default_rng``,
        for `simulate`; as for arch's own distributions.

    Notes
    -----
    Shape parameters ``a`` in [0.01, 1000] and ``rho = b / a`` in
    [-0.99, 0.99]; see the module's documentation for their mapping to
    SciPy's (a, b, loc, scale).
    """

    def __init__(self, *, seed: int | np.random.RandomState | np.random.Generator | None = None) -> None:
        super().__init__(seed=seed)
        self._name = "Normal-inverse Gaussian"
        self.num_params = 2
        self._simulated: qel.QEL | None = None

    def constraints(self) -> tuple[np.ndarray, np.ndarray]:
        loadings = np.array([[1.0, 0.0], [-1.0, 0.0], [0.0, 1.0], [0.0, -1.0]])
        values = np.array([A_BOUNDS[0], -A_BOUNDS[1], -RHO_BOUND, -RHO_BOUND])
        return loadings, values

    def bounds(self, resids: Any) -> list[tuple[float, float]]:
        check_array("resids", resids, ndim=1, allow_nan=True, allow_inf=True)
        return [A_BOUNDS, (-RHO_BOUND, RHO_BOUND)]

    def parameter_names(self) -> list[str]:
        return ["a", "rho"]

    def loglikelihood(
        self,
        parameters: Sequence[float] | np.ndarray,
        resids: Any,
        sigma2: Any,
        individual: bool = False,
    ) -> float | np.ndarray:
        r"""Log-likelihood of residuals with conditional variances sigma2.

        Each term is :math:`\log f(e_t / \sigma_t) - \log \sigma_t`, f the
        standardised innovation's density, evaluated for the whole series
        in one call into qel's native log density (in log space, finite in
        the far tails).  The sum, or the terms when `individual` is true
        (the sum is computed natively as a whole, and agrees with the
        terms' sum to rounding).
        As arch's own, only the number of parameters and the flag are
        checked: the optimiser tries any values (outside the family the
        terms are NaN).
        """
        parameters = ensure1d(parameters, "parameters")
        self._check_loglikelihood_parameters(parameters)
        resids = as_float64(resids, "resids")
        sigma2 = as_float64(sigma2, "sigma2")
        if individual is not True and individual is not False:
            individual = check_bool("individual", individual)
        a, rho = (float(v) for v in parameters)
        if not individual:
            # The optimiser's call: the sum alone, natively, with no array
            # of terms made.
            if resids.shape != sigma2.shape:
                resids, sigma2 = np.broadcast_arrays(resids, sigma2)
            return qel.QEL._log_likelihood(resids.ravel(), sigma2.ravel(), *scipy_parameters(a, rho))
        standardised = np.ascontiguousarray((resids / np.sqrt(sigma2)).ravel())
        terms = qel.QEL._evaluate("logpdf", standardised, *scipy_parameters(a, rho)).reshape(resids.shape)
        terms -= 0.5 * np.log(sigma2)
        return terms

    def starting_values(self, std_resid: Any) -> np.ndarray:
        """The shape where qel's NIG fit to the standardised residuals
        starts (loc and scale free): the most likely of the method of
        moments' estimate and a ladder of shapes with the residuals' skew,
        mean and variance, moved inside the bounds.  As arch's own
        distributions start from moments, not from a fit: the optimiser
        moves every parameter together from here, and a full fit first
        would cost more than the steps it saves.  a = 2, rho = 0 when the
        residuals cannot be fitted (too few finite ones, as in a model
        fitted to a constant series).  std_resid must be one-dimensional
        and not empty; NaN and inf are left out."""
        x = check_array("std_resid", std_resid, ndim=1, min_length=1, allow_nan=True, allow_inf=True)
        x = x[np.isfinite(x)]
        try:
            a, b, _, _ = qel.QEL._fit_start(x)
        except ValueError:
            return np.array([2.0, 0.0])
        a = min(max(a, A_BOUNDS[0]), A_BOUNDS[1])
        rho = min(max(b / a, -0.9 * RHO_BOUND), 0.9 * RHO_BOUND)
        return np.array([a, rho])

    def _standard_qel(self, parameters: Sequence[float] | np.ndarray | None) -> qel.QEL:
        a, rho = self._check_constraints(parameters)
        return qel.QEL._quiet(*scipy_parameters(float(a), float(rho)))

    def _simulator(self, size: int | tuple[int, ...]) -> np.ndarray:
        assert self._parameters is not None, "simulate must be called first"
        # Built on the first draw: arch asks for a simulator on every
        # forecast, also the analytic ones that never draw.
        size = _check_size(size)
        if self._simulated is None:
            a, rho = self._parameters
            self._simulated = qel.QEL._quiet(*scipy_parameters(float(a), float(rho)))
        shape = (size,) if isinstance(size, int) else size
        count = int(np.prod(shape, dtype=np.int64))
        draws = self._simulated.rvs(count, random_state=self._generator)
        return draws.reshape(shape)

    def simulate(
        self, parameters: float | Sequence[float] | np.ndarray
    ) -> Callable[[int | tuple[int, ...]], np.ndarray]:
        """A callable drawing innovations of the given shape exactly, through
        qel's sampler (the normal variance-mean mixture), from this
        distribution's generator.  As arch's own, any shape of the family is
        accepted, wider than the bounds of the estimation: a > 0 and
        |rho| < 1."""
        params = self._check_simulate_parameters(parameters)
        if not params[0] > 0.0:
            _fail(ValueError, "The shape parameter", "larger than 0", _describe(float(params[0])))
        if not abs(params[1]) < 1.0:
            _fail(ValueError, "The skew parameter", "smaller than 1 in absolute value", _describe(float(params[1])))
        self._parameters = params
        self._simulated = None
        return self._simulator

    def cdf(self, resids: Any, parameters: Sequence[float] | np.ndarray | None = None) -> float | np.ndarray:
        """P(Z <= resids) for the standardised innovation Z, of any shape; a
        float for a scalar.  inf is allowed, NaN is a ValueError, as in
        arch's own."""
        dist = self._standard_qel(parameters)
        x = check_array("resids", resids, allow_inf=True)
        out = dist.cdf(np.ascontiguousarray(x.ravel())).reshape(x.shape)
        if x.ndim == 0:
            return float(out)
        return out

    def ppf(self, pits: Any, parameters: Sequence[float] | np.ndarray | None = None) -> float | np.ndarray:
        """Quantiles of the standardised innovation: -inf at 0, +inf at 1; a
        float for a scalar.  pits outside [0, 1], NaN or inf are a
        ValueError, as in arch's own."""
        dist = self._standard_qel(parameters)
        scalar = np.ndim(pits) == 0
        p = _check_pits(pits)
        flat = p.ravel()
        out = np.empty(flat.shape)
        inside = (flat > 0.0) & (flat < 1.0)
        out[inside] = dist.ppf(np.ascontiguousarray(flat[inside]))
        out[flat == 0.0] = -np.inf
        out[flat == 1.0] = np.inf
        if scalar:
            return float(out[0])
        return out.reshape(p.shape)

    def expected_shortfall(
        self, q: Any, parameters: Sequence[float] | np.ndarray | None = None
    ) -> float | np.ndarray:
        """E[Z | Z <= ppf(q)] of the standardised innovation, from qel's
        expected shortfall: a value of Z (negative for a loss), with no
        change of sign; a float for a scalar.  With a forecast mean mu and
        variance sigma^2, mu + sigma * expected_shortfall(q) is the
        expected return over the worst fraction q of outcomes."""
        # qel's method takes q of any shape, and refuses what is not made
        # of real numbers (strings, None) with its TypeError.
        out = self._standard_qel(parameters).expected_shortfall(q)
        return float(out) if np.ndim(out) == 0 else out

    def moment(self, n: int, parameters: Sequence[float] | np.ndarray | None = None) -> float:
        """E[Z^n] of the standardised innovation, exactly, from its
        cumulants (1, 0, 1, skewness, excess kurtosis + 3 for n = 0 .. 4);
        NaN for negative n."""
        n = check_int("n", n)
        a, rho = self._check_constraints(parameters)
        if n < 0:
            return math.nan
        if n == 0:
            return 1.0
        # The innovation loc + scale Y has mean 0: its moments are the
        # central moments of scale Y.
        _, b, _, scale = scipy_parameters(float(a), float(rho))
        return float(located_moment(n, float(a), b, scale=scale, central=True))

    def partial_moment(
        self, n: int, z: float | np.ndarray = 0.0, parameters: Sequence[float] | np.ndarray | None = None
    ) -> float | np.ndarray:
        """E[Z^n; Z <= z] from qel's partial moments, for every order up to
        1000 (above, qel's ValueError): 0 at z = -inf, the moment at +inf;
        NaN for negative n, as in arch's own.  z a real number, as arch
        takes it, or beyond arch a NumPy array of any shape, which gives an
        array of its shape (inf allowed, NaN a ValueError, as for a number)."""
        n = check_int("n", n)
        if isinstance(z, np.ndarray) and z.ndim > 0:
            z = check_array("z", z, allow_inf=True)
        else:
            z = check_float("z", z, allow_inf=True)
        dist = self._standard_qel(parameters)
        if n < 0:
            return math.nan if np.ndim(z) == 0 else np.full(np.shape(z), math.nan)
        value = dist.partial_moment(n, z)
        return float(value) if np.ndim(value) == 0 else value


def arch_model(y: Any, *args: Any, dist: str | Distribution = "nig", **kwargs: Any) -> Any:
    """`arch.arch_model` that also takes NIG innovations.

    Takes the arguments of `arch.arch_model`.  `dist` may be "nig" (the
    default here; also "normalinversegaussian" or "norminvgauss") for
    `NormalInverseGaussian` innovations, any `arch` `Distribution` object,
    or one of the names `arch.arch_model` knows.
    """
    if isinstance(dist, Distribution):
        distribution = dist
    elif isinstance(dist, str) and dist.lower() in _NIG_NAMES:
        distribution = NormalInverseGaussian()
    else:
        return arch.arch_model(y, *args, dist=dist, **kwargs)
    model = arch.arch_model(y, *args, dist="normal", **kwargs)
    model.distribution = distribution
    return model
