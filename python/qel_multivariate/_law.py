"""The multivariate normal-inverse Gaussian law as an object."""

from __future__ import annotations

import math
import operator
from typing import TYPE_CHECKING, Any

import numpy

import qel

from . import _native

if TYPE_CHECKING:
    from ._fit import MultivariateFitResult

Array = numpy.typing.NDArray[numpy.float64]

#: The identifiability conventions a law can be put in: the same
#: distribution, with W rescaled so that E[W] = 1 (chi = psi), or so that
#: |Sigma| = 1.
CONVENTIONS = ("unit_mean", "unit_determinant")


def _reals(values: Any) -> Array:
    """values as float64, refused with the library's TypeError (the words of
    qel's and qel_scipy's methods) where they are not made of real numbers:
    NumPy would read a string of digits as a number."""
    array = numpy.asarray(values)
    if array.dtype.kind not in "biuf":
        _native.refuse_non_real(values)
    return numpy.asarray(array, dtype=numpy.float64)


def _frozen(values: Any) -> Array:
    array = numpy.array(values, dtype=numpy.float64)
    array.flags.writeable = False
    return array


def _positive(value: Any, name: str) -> float:
    array = _reals(value)
    if array.ndim != 0:
        raise TypeError(f"MultivariateNIG: {name} must be a real number, got {value!r}")
    number = float(array)
    if not (number > 0.0 and math.isfinite(number)):
        raise ValueError(f"MultivariateNIG: {name} must be positive and finite, got {number!r}")
    return number


def _vector(values: Any, d: int, name: str) -> Array:
    array = _reals(values)
    if array.shape != (d,):
        raise ValueError(f"MultivariateNIG: {name} must have shape ({d},) like mu, got {array.shape}")
    if not numpy.all(numpy.isfinite(array)):
        raise ValueError(f"MultivariateNIG: {name} must hold finite numbers only")
    return array


class MultivariateNIG:
    r"""The multivariate normal-inverse Gaussian distribution.

    In the parametrisation of McNeil, Frey and Embrechts (and of R's
    ``ghyp``) with lambda = -1/2:

    .. math:: X = \mu + W \gamma + \sqrt{W} A Z, \quad \Sigma = A A^T,

    with Z standard normal in d dimensions and W ~ GIG(-1/2, chi, psi), the
    inverse Gaussian law of mean sqrt(chi / psi) and shape chi.

    The five parameters are not identified: (Sigma, gamma, chi, psi) and
    (c Sigma, c gamma, chi / c, c psi) give the same law for every c > 0.
    :meth:`fit` returns the law with E[W] = 1 (chi = psi);
    :meth:`with_convention` moves between conventions.

    Parameters
    ----------
    mu : array_like, shape (d,)
        Location.
    sigma : array_like, shape (d, d)
        Dispersion: symmetric positive definite.
    gamma : array_like, shape (d,)
        Skewness; zero for a symmetric law.
    chi, psi : float
        The mixing law's parameters, positive.

    Raises
    ------
    ValueError
        Where sigma is not finite, symmetric (to 1e-12 of its diagonal's
        scale) and positive definite, where mu or gamma are not finite or
        of length d, or where chi or psi is not positive and finite.

    Examples
    --------
    >>> import numpy as np
    >>> from qel_multivariate import MultivariateNIG
    >>> law = MultivariateNIG([0.0, 0.0], [[1.0, 0.3], [0.3, 2.0]], [0.1, -0.2], 1.0, 1.0)
    >>> x = law.rvs(1000, random_state=1)
    >>> law.logpdf(x).shape
    (1000,)
    """

    __slots__ = ("_mu", "_sigma", "_gamma", "_chi", "_psi", "_lower", "_log_determinant", "_fit_result")

    def __init__(self, mu: Any, sigma: Any, gamma: Any, chi: float, psi: float) -> None:
        location = _reals(mu)
        if location.ndim != 1 or location.shape[0] < 1:
            raise ValueError(f"MultivariateNIG: mu must be a non-empty vector, got shape {location.shape}")
        d = location.shape[0]
        if not numpy.all(numpy.isfinite(location)):
            raise ValueError("MultivariateNIG: mu must hold finite numbers only")
        dispersion = _reals(sigma)
        if dispersion.shape != (d, d):
            raise ValueError(f"MultivariateNIG: sigma must have shape ({d}, {d}) for mu of length {d}, "
                             f"got {dispersion.shape}")
        skew = _vector(gamma, d, "gamma")
        chi_value = _positive(chi, "chi")
        psi_value = _positive(psi, "psi")
        try:
            lower, log_determinant = _native.factor(dispersion)
            if not numpy.array_equal(dispersion, dispersion.T):
                dispersion = 0.5 * (dispersion + dispersion.T)
                lower, log_determinant = _native.factor(dispersion)
            # The native law's own checks of what it derives (no rows).
            _native.density(numpy.empty((0, d)), location, lower, skew, chi_value, psi_value, True)
        except ValueError as error:
            raise ValueError(f"MultivariateNIG: {error}") from None
        self._mu = _frozen(location)
        self._sigma = _frozen(dispersion)
        self._gamma = _frozen(skew)
        self._chi = chi_value
        self._psi = psi_value
        self._lower = _frozen(lower)
        self._log_determinant = float(log_determinant)
        self._fit_result: MultivariateFitResult | None = None

    # --- parameters -------------------------------------------------------

    @property
    def mu(self) -> Array:
        """Location, shape (d,) (read-only)."""
        return self._mu

    @property
    def sigma(self) -> Array:
        """Dispersion matrix, shape (d, d) (read-only)."""
        return self._sigma

    @property
    def gamma(self) -> Array:
        """Skewness, shape (d,) (read-only)."""
        return self._gamma

    @property
    def chi(self) -> float:
        """The mixing law's chi."""
        return self._chi

    @property
    def psi(self) -> float:
        """The mixing law's psi."""
        return self._psi

    @property
    def dim(self) -> int:
        """The dimension d."""
        return int(self._mu.shape[0])

    @property
    def fit_result(self) -> MultivariateFitResult | None:
        """The summary of the fit that made this law, or None."""
        return self._fit_result

    # --- density ----------------------------------------------------------

    def _rows(self, x: Any) -> tuple[Array, bool]:
        array = _reals(x)
        d = self.dim
        if array.ndim == 2 and array.shape[1] == d:
            return array, False
        if array.ndim == 1 and array.shape[0] == d:
            return array.reshape(1, d), True
        if d == 1 and array.ndim <= 1:
            return array.reshape(-1, 1), array.ndim == 0
        raise ValueError(f"MultivariateNIG: x must have shape (n, {d}) or ({d},), got {array.shape}")

    def _density(self, x: Any, log: bool) -> Any:
        rows, single = self._rows(x)
        values = _native.density(rows, self._mu, self._lower, self._gamma, self._chi, self._psi, log)
        return float(values[0]) if single else values

    def logpdf(self, x: Any) -> Any:
        """Log of the density.

        Parameters
        ----------
        x : array_like, shape (n, d) or (d,)
            Points, one per row; for d = 1 also a scalar or a vector of
            points.

        Returns
        -------
        float or ndarray, shape (n,)
            A float for one point. NaN for a row holding NaN, -inf for one
            holding an infinity.
        """
        return self._density(x, True)

    def pdf(self, x: Any) -> Any:
        """The density: exp of :meth:`logpdf`, with the same arguments."""
        return self._density(x, False)

    # --- simulation -------------------------------------------------------

    def rvs(self, size: Any = None, random_state: Any = None) -> Array:
        """Exact draws.

        Parameters
        ----------
        size : int or tuple of ints, optional
            The number (or shape) of draws; each draw is a vector of length
            d, so the result has shape ``size + (d,)``; None gives one draw
            of shape (d,).
        random_state : None, int, SeedSequence, Generator or RandomState
            As for ``QEL.rvs``: the same seed gives the same draws whatever
            the thread count.

        Returns
        -------
        ndarray
        """
        # QEL.rvs's rule for size, with each draw's d values counted against
        # what an array can hold, and its words.
        size_given = 1 if size is None else size
        rows = _native.draws(size_given, self._mu, self._lower, self._gamma, self._chi, self._psi, random_state, 0)
        shape: tuple[int, ...]
        if size is None:
            shape = ()
        elif isinstance(size, tuple):
            shape = tuple(int(s) for s in size)
        else:
            shape = rows.shape[:1]
        result: Array = rows.reshape(shape + (self.dim,))
        return result

    def _draw_rows(self, count: int, random_state: Any, first_block: int = 0) -> Array:
        """count draws (count, d); with first_block = k, the rows from
        k * _native.block_rows on of the same random_state's longer draw."""
        result: Array = _native.draws(count, self._mu, self._lower, self._gamma, self._chi, self._psi, random_state,
                                      first_block)
        return result

    # --- moments ----------------------------------------------------------

    def _mixing_mean(self) -> float:
        return math.sqrt(self._chi / self._psi)

    def mean(self) -> Array:
        """E[X] = mu + E[W] gamma, with E[W] = sqrt(chi / psi)."""
        return self._mu + self._mixing_mean() * self._gamma

    def cov(self) -> Array:
        """Cov[X] = E[W] Sigma + Var[W] gamma gamma^T, Var[W] = E[W]^3 / chi."""
        m = self._mixing_mean()
        return m * self._sigma + (m**3 / self._chi) * numpy.outer(self._gamma, self._gamma)

    def conditional(self, w: float) -> tuple[Array, Array]:
        """The law of X given W = w, normal: its mean mu + w gamma and its
        covariance w Sigma."""
        value = _positive(w, "w")
        return self._mu + value * self._gamma, value * self._sigma

    # --- projections to the univariate core -------------------------------

    def _projection(self, weights: Array) -> tuple[float, float, float, float]:
        # w^T X = w^T mu + W w^T gamma + sqrt(W) sqrt(w^T Sigma w) Z: the law
        # with d = 1, mu_p, sigma_p^2, gamma_p and the same W; as
        # X = loc + beta V + sqrt(V) Z with V = sigma_p^2 W ~ GIG(-1/2,
        # sigma_p^2 chi, psi / sigma_p^2), SciPy's parameters are
        # scale = delta = sigma_p sqrt(chi), b = beta delta with
        # beta = gamma_p / sigma_p^2, a = alpha delta with
        # alpha^2 = psi / sigma_p^2 + beta^2.
        variance = float(weights @ self._sigma @ weights)
        if not variance > 0.0:
            raise ValueError("the weights must not all be zero")
        spread = math.sqrt(variance)
        skew = float(weights @ self._gamma)
        root_chi = math.sqrt(self._chi)
        a = root_chi * math.sqrt(self._psi + skew * skew / variance)
        b = skew * root_chi / spread
        return a, b, float(weights @ self._mu), spread * root_chi

    def _weights(self, w: Any) -> Array:
        weights = _reals(w)
        if weights.shape != (self.dim,) or not numpy.all(numpy.isfinite(weights)):
            raise ValueError(f"the weights must be {self.dim} finite numbers, got shape {weights.shape}")
        return weights

    def to_scipy(self) -> tuple[float, float, float, float]:
        """SciPy's ``norminvgauss`` parameters (a, b, loc, scale) of a law
        with d = 1."""
        if self.dim != 1:
            raise ValueError(f"to_scipy: the law has d = {self.dim}; use portfolio(w) or marginal(i) to project")
        return self._projection(numpy.ones(1))

    def portfolio_parameters(self, w: Any) -> tuple[float, float, float, float]:
        """SciPy's (a, b, loc, scale) of the law of w^T X."""
        return self._projection(self._weights(w))

    def portfolio(self, w: Any) -> qel.QEL:
        """The law of w^T X, a univariate NIG, as a ``qel.QEL`` (without the
        report line): its ppf, expected shortfall, partial moments and the
        normal-score map at the univariate core's accuracy."""
        return _native.quiet(*self.portfolio_parameters(w))

    def marginal(self, i: int) -> qel.QEL:
        """The law of X_i, a univariate NIG, as a ``qel.QEL``."""
        try:
            index = operator.index(i)
        except TypeError:
            raise TypeError(f"marginal: the index must be an integer, got {i!r}") from None
        if not -self.dim <= index < self.dim:
            raise IndexError(f"marginal: index {i} out of range for d = {self.dim}")
        weights = numpy.zeros(self.dim)
        weights[index] = 1.0
        return _native.quiet(*self._projection(weights))

    def es_contributions(self, w: Any, p: float) -> Array:
        """Each asset's E[X_i | w^T X <= VaR_p], the Euler allocation of the
        expected shortfall at level p: ``w @ es_contributions(w, p)`` is
        ``portfolio(w).expected_shortfall(p)``.

        Given W, X and Y = w^T X are jointly normal, so
        E[X | Y <= v] = mu + gamma m + (Sigma w / w^T Sigma w)(E[Y | Y <= v]
        - w^T mu - w^T gamma m), with m = E[W | Y <= v], a one-dimensional
        integral over W (by SciPy's adaptive quadrature: this method needs
        SciPy, the rest of the class NumPy alone) and E[Y | Y <= v] the
        portfolio's expected shortfall from the univariate core.
        """
        from ._risk import conditional_mixing_mean

        weights = self._weights(w)
        level = float(p)
        if not 0.0 < level < 1.0:
            raise ValueError(f"es_contributions: p must lie in (0, 1), got {p!r}")
        a, b, loc, scale = self._projection(weights)
        book = _native.quiet(a, b, loc, scale)
        var = float(book.ppf(numpy.array([level]))[0])
        shortfall = float(book.expected_shortfall(level))
        variance = float(weights @ self._sigma @ weights)
        skew = float(weights @ self._gamma)
        m = conditional_mixing_mean(var, float(weights @ self._mu), skew, math.sqrt(variance), self._chi, self._psi)
        beta = self._sigma @ weights / variance
        return self._mu + self._gamma * m + beta * (shortfall - float(weights @ self._mu) - skew * m)

    # --- conventions ------------------------------------------------------

    def rescaled(self, c: float) -> MultivariateNIG:
        """The same law written with W / c in place of W:
        (c Sigma, c gamma, chi / c, c psi)."""
        factor = _positive(c, "c")
        return MultivariateNIG(self._mu, factor * self._sigma, factor * self._gamma, self._chi / factor,
                               self._psi * factor)

    def with_convention(self, convention: str) -> MultivariateNIG:
        """The same law in an identifiability convention: ``"unit_mean"``
        (E[W] = 1, that is chi = psi; what :meth:`fit` returns) or
        ``"unit_determinant"`` (|Sigma| = 1)."""
        if convention == "unit_mean":
            from ._fit import Parameters, unit_mean

            p = unit_mean(Parameters(self._mu, self._sigma, self._gamma, self._chi, self._psi))
            return MultivariateNIG(p.mu, p.sigma, p.gamma, p.chi, p.psi)
        if convention == "unit_determinant":
            return self.rescaled(math.exp(-self._log_determinant / self.dim))
        raise ValueError(f"with_convention: convention must be one of {CONVENTIONS}, got {convention!r}")

    # --- fit --------------------------------------------------------------

    @classmethod
    def fit(cls, x: Any, symmetric: bool = False, tol: float = 1e-10, max_iter: int = 5000) -> MultivariateNIG:
        """Maximum-likelihood fit by EM (MCECM).

        Parameters
        ----------
        x : array_like, shape (n, d)
            The sample, one observation per row; n > d + 1, without NaN or
            infinities, and with a nonsingular sample covariance.
        symmetric : bool
            Fix gamma = 0.
        tol : float
            Stop where one iteration raises the log-likelihood by less than
            ``tol * (1 + |log-likelihood|)``.
        max_iter : int
            Iteration cap; reaching it leaves ``fit_result.converged`` false
            and warns.

        Returns
        -------
        MultivariateNIG
            In the convention E[W] = 1 (chi = psi), with :attr:`fit_result`.
        """
        from ._fit import fit_mcecm

        return fit_mcecm(cls, x, symmetric=symmetric, tol=tol, max_iter=max_iter)

    # --- Python citizenship -----------------------------------------------

    def __repr__(self) -> str:
        return f"MultivariateNIG(d={self.dim}, chi={self._chi!r}, psi={self._psi!r})"

    def __reduce__(self) -> tuple[Any, ...]:
        return (_rebuild, (self._mu, self._sigma, self._gamma, self._chi, self._psi, self._fit_result))

    def __copy__(self) -> MultivariateNIG:
        return self

    def __deepcopy__(self, memo: dict[int, Any]) -> MultivariateNIG:
        return self

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, MultivariateNIG):
            return NotImplemented
        return (numpy.array_equal(self._mu, other._mu) and numpy.array_equal(self._sigma, other._sigma)
                and numpy.array_equal(self._gamma, other._gamma) and self._chi == other._chi
                and self._psi == other._psi)

    def __hash__(self) -> int:
        return hash((self._mu.tobytes(), self._sigma.tobytes(), self._gamma.tobytes(), self._chi, self._psi))


def _rebuild(mu: Any, sigma: Any, gamma: Any, chi: float, psi: float,
             fit_result: MultivariateFitResult | None = None) -> MultivariateNIG:
    law = MultivariateNIG(mu, sigma, gamma, chi, psi)
    law._fit_result = fit_result
    return law
