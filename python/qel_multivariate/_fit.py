"""The maximum-likelihood fit of the multivariate NIG by MCECM, its summary
and its standard errors."""

from __future__ import annotations

import math
import warnings
from dataclasses import dataclass, field
from typing import TYPE_CHECKING, Any, Callable

import numpy

from . import _native

if TYPE_CHECKING:
    from ._law import Array, MultivariateNIG


@dataclass(frozen=True)
class Parameters:
    """A parameter set as plain arrays, for the steps of the fit."""

    mu: Array
    sigma: Array
    gamma: Array
    chi: float
    psi: float

    def sums(self, x: Array, second_moments: bool = True) -> dict[str, Any]:
        result: dict[str, Any] = _native.estep(x, self.mu, self.sigma, self.gamma, self.chi, self.psi,
                                               second_moments)
        return result


def non_finite_row_message(row: int) -> str:
    return f"fit: x must hold finite numbers only: row {row} holds NaN or an infinity"


def check_size(n: int, d: int) -> None:
    if n <= d + 1:
        raise ValueError(f"fit: {n} rows are too few for d = {d}: the fit needs more than d + 1 rows")


def check_options(tol: float, max_iter: int) -> None:
    if not (isinstance(max_iter, (int, numpy.integer)) and max_iter >= 1):
        raise ValueError(f"fit: max_iter must be a positive integer, got {max_iter!r}")
    if not (float(tol) >= 0.0):
        raise ValueError(f"fit: tol must not be negative, got {tol!r}")


def sample_of(x: Any) -> Array:
    """The sample as a C-contiguous float64 (n, d) array, refused where it
    cannot be fitted."""
    sample = numpy.ascontiguousarray(x, dtype=numpy.float64)
    if sample.ndim != 2:
        raise ValueError(f"fit: x must be a two-dimensional array (n, d), got shape {sample.shape}")
    n, d = sample.shape
    if d < 1:
        raise ValueError("fit: x must have at least one column")
    if not numpy.all(numpy.isfinite(sample)):
        raise ValueError(non_finite_row_message(int(numpy.flatnonzero(~numpy.all(numpy.isfinite(sample), axis=1))[0])))
    check_size(n, d)
    return sample


def centre_of(column_moments: dict[str, Any]) -> Array:
    """The column means from ``_native.moments`` at centre 0."""
    centre: Array = column_moments["sum"] / column_moments["n"]
    return centre


def covariance_of(scatter_moments: dict[str, Any]) -> Array:
    """The covariance (over n) from ``_native.moments`` at the centre."""
    covariance: Array = scatter_moments["scatter"] / scatter_moments["n"]
    return covariance


def column(values: Array) -> Array:
    """Values as the one column whose block sums ``_native.moments`` takes."""
    return numpy.ascontiguousarray(values, dtype=numpy.float64).reshape(-1, 1)


def total_of_column(column_moments: dict[str, Any]) -> float:
    return float(column_moments["sum"][0])


def start_from_covariance(covariance: Array) -> Parameters:
    """Where the EM starts, by moments, on the sample less its mean: mu = 0,
    Sigma the sample covariance (over n), gamma = 0 and W of mean one
    (chi = psi = 1), so that the start has the sample's mean and
    covariance."""
    d = covariance.shape[0]
    try:
        _native.factor(covariance)
    except ValueError:
        raise ValueError(f"fit: the sample covariance of the {d} columns is singular (a column constant, or "
                         "one a linear combination of others): the law would be degenerate") from None
    return Parameters(numpy.zeros(d), covariance, numpy.zeros(d), 1.0, 1.0)


def unit_mean(p: Parameters) -> Parameters:
    """The same law with E[W] = 1: W rescaled by c = sqrt(chi / psi), after
    which chi / c = c psi = sqrt(chi psi), written as that one number."""
    c = math.sqrt(p.chi / p.psi)
    kappa = math.sqrt(p.chi * p.psi)
    return Parameters(p.mu, c * p.sigma, c * p.gamma, kappa, kappa)


#: The E-step's sums over the sample at a parameter set (with the second
#: moments or without): over an array in memory, or over chunks elsewhere.
Sums = Callable[[Parameters, bool], dict[str, Any]]


def mcecm_step(sums: Sums, p: Parameters, first: dict[str, Any], symmetric: bool) -> Parameters:
    """One MCECM iteration from the E-step sums `first` at p: the closed
    forms for gamma, mu and Sigma, a second E-step at them, the closed form
    for chi and psi (the inverse Gaussian's likelihood given the posterior
    moments of W, exact for lambda = -1/2), then the convention E[W] = 1."""
    n = first["n"]
    mean_delta = first["sum_delta"] / n
    mean_eta = first["sum_eta"] / n
    mean_x = first["sum_x"] / n
    mean_delta_x = first["sum_delta_x"] / n
    if symmetric:
        gamma = numpy.zeros_like(mean_x)
        mu = mean_delta_x / mean_delta
    else:
        gamma = (mean_delta * mean_x - mean_delta_x) / (mean_delta * mean_eta - 1.0)
        mu = (mean_delta_x - gamma) / mean_delta
    weighted = first["sum_delta_xx"] / n
    sigma = (weighted - numpy.outer(mu, mean_delta_x) - numpy.outer(mean_delta_x, mu)
             + mean_delta * numpy.outer(mu, mu) - mean_eta * numpy.outer(gamma, gamma))
    sigma = 0.5 * (sigma + sigma.T)
    second = sums(Parameters(mu, sigma, gamma, p.chi, p.psi), False)
    mean_delta = second["sum_delta"] / n
    mean_eta = second["sum_eta"] / n
    chi = 1.0 / (mean_delta - 1.0 / mean_eta)
    psi = chi / (mean_eta * mean_eta)
    return unit_mean(Parameters(mu, sigma, gamma, chi, psi))


@dataclass
class MultivariateFitResult:
    """The summary of a fit.

    Attributes
    ----------
    log_likelihood : float
        At the fitted parameters, on the data as given.
    aic, bic : float
        ``2k - 2 log L`` and ``k log n - 2 log L``.
    n_parameters : int
        k: d (mu) + d (gamma, unless symmetric) + d (d + 1) / 2 (Sigma) + 1
        (chi = psi).
    nobs : int
    iterations : int
        EM iterations done.
    converged : bool
        Whether the last iteration's rise of the log-likelihood fell below
        ``tol (1 + |log L|)`` before the cap.
    symmetric : bool
    convention : str
        ``"unit_mean"``: E[W] = 1, chi = psi.
    """

    log_likelihood: float
    aic: float
    bic: float
    n_parameters: int
    nobs: int
    iterations: int
    converged: bool
    symmetric: bool
    convention: str = "unit_mean"
    _errors: dict[str, Any] | None = field(default=None, repr=False)
    _sample: Array | None = field(default=None, repr=False, compare=False)
    _law: Any = field(default=None, repr=False, compare=False)

    @property
    def standard_errors(self) -> dict[str, Any]:
        """Standard errors from the observed information, in the fit's
        convention: a dict with ``mu``, ``gamma`` (arrays; gamma's zeros
        where symmetric), ``sigma`` (a (d, d) array) and ``chi`` (= psi's).

        The information is the negative Hessian of the log-likelihood in
        the minimal free parametrisation (mu, gamma, the Cholesky factor of
        Sigma with its diagonal as logs, log chi with chi = psi), by central
        differences of its exact gradient (Fisher's identity: the gradient
        of the EM's expected complete log-likelihood at the same
        parameters); those of Sigma's entries and of chi by the delta
        method. Computed on first access, then kept (2k + 1 passes over the
        data)."""
        if self._errors is None:
            if self._sample is None or self._law is None:
                raise RuntimeError("standard_errors: the sample is no longer held")
            self._errors = standard_errors(self._law, self._sample, self.symmetric)
            self._sample = None
        return self._errors

    def summary(self) -> str:
        """A short text table of the fit."""
        lines = [
            "Multivariate NIG, maximum likelihood by MCECM (convention E[W] = 1)",
            f"  observations   {self.nobs}",
            f"  parameters     {self.n_parameters}{' (symmetric: gamma = 0)' if self.symmetric else ''}",
            f"  log-likelihood {self.log_likelihood:.10g}",
            f"  AIC            {self.aic:.10g}",
            f"  BIC            {self.bic:.10g}",
            f"  iterations     {self.iterations} ({'converged' if self.converged else 'NOT converged'})",
        ]
        return "\n".join(lines)

    def __getstate__(self) -> dict[str, Any]:
        # The sample stays behind: a pickled result carries its errors
        # worked out already.
        if self._errors is None and self._sample is not None:
            _ = self.standard_errors
        state = dict(self.__dict__)
        state["_sample"] = None
        state["_law"] = None
        return state


def run_mcecm(sums: Sums, p: Parameters, symmetric: bool, tol: float, max_iter: int) -> tuple[Parameters, int, bool]:
    """MCECM from p until one iteration moves the log-likelihood by at most
    tol (1 + |log L|), or max_iter (with a warning): the parameters, the
    iterations done and whether it converged."""
    first = sums(p, True)
    previous = first["log_likelihood"]
    converged = False
    iterations = 0
    while iterations < max_iter:
        candidate = mcecm_step(sums, p, first, symmetric)
        candidate_sums = sums(candidate, True)
        iterations += 1
        rise = candidate_sums["log_likelihood"] - previous
        p, first = candidate, candidate_sums
        previous = first["log_likelihood"]
        if abs(rise) <= tol * (1.0 + abs(previous)):
            converged = True
            break
    if not converged:
        warnings.warn(f"MultivariateNIG.fit: no convergence in {max_iter} iterations (the last raised the "
                      f"log-likelihood by {rise:.3g}); fit_result.converged is False", RuntimeWarning, stacklevel=4)
    return p, iterations, converged


def fitted(law: MultivariateNIG, log_likelihood: float, n: int, d: int, symmetric: bool, iterations: int,
           converged: bool, sample: Array | None) -> MultivariateNIG:
    """law with its fit's summary (standard errors on `sample`, where held)."""
    k = d + (0 if symmetric else d) + d * (d + 1) // 2 + 1
    law._fit_result = MultivariateFitResult(
        log_likelihood=log_likelihood,
        aic=2.0 * k - 2.0 * log_likelihood,
        bic=k * math.log(n) - 2.0 * log_likelihood,
        n_parameters=k,
        nobs=n,
        iterations=iterations,
        converged=converged,
        symmetric=symmetric,
        _sample=sample,
        _law=None if sample is None else law,
    )
    return law


def fit_mcecm(cls: type[MultivariateNIG], x: Any, symmetric: bool, tol: float, max_iter: int) -> MultivariateNIG:
    check_options(tol, max_iter)
    sample = sample_of(x)
    n, d = sample.shape
    # On the sample less its mean: the sums of delta x x^T then carry no
    # cancellation of a large mean; the law is shifted back at the end.
    # Every sum here (the mean, the start's covariance, the E-steps and the
    # final log-likelihood) is taken in the native fixed blocks of rows,
    # which the fit over Dask chunks adds up to the same doubles.
    centre = centre_of(_native.moments(sample, numpy.zeros(d), False))
    covariance = covariance_of(_native.moments(sample, centre, True))
    centred = sample - centre

    def sums(q: Parameters, second_moments: bool) -> dict[str, Any]:
        return q.sums(centred, second_moments)

    p, iterations, converged = run_mcecm(sums, start_from_covariance(covariance), symmetric, tol, max_iter)
    law = cls(p.mu + centre, p.sigma, p.gamma, p.chi, p.psi)
    log_likelihood = total_of_column(_native.moments(column(law.logpdf(sample)), numpy.zeros(1), False))
    return fitted(law, log_likelihood, n, d, symmetric, iterations, converged, sample)


# --- the free parametrisation and the observed information ---------------


def pack(law: MultivariateNIG, symmetric: bool) -> Array:
    """(mu, gamma unless symmetric, the lower triangle of Sigma's Cholesky
    factor row by row with log diagonal, log chi) of a law with chi = psi."""
    lower = numpy.linalg.cholesky(law.sigma)
    rows, columns = numpy.tril_indices(law.dim)
    entries = lower[rows, columns].copy()
    diagonal = rows == columns
    entries[diagonal] = numpy.log(entries[diagonal])
    pieces: list[Array] = [law.mu] + ([] if symmetric else [law.gamma]) + [entries, numpy.array([math.log(law.chi)])]
    return numpy.concatenate(pieces)


def unpack(theta: Array, d: int, symmetric: bool) -> Parameters:
    mu = theta[:d]
    offset = d
    if symmetric:
        gamma = numpy.zeros(d)
    else:
        gamma = theta[d:2 * d]
        offset = 2 * d
    rows, columns = numpy.tril_indices(d)
    count = rows.shape[0]
    entries = theta[offset:offset + count].copy()
    diagonal = rows == columns
    entries[diagonal] = numpy.exp(entries[diagonal])
    lower = numpy.zeros((d, d))
    lower[rows, columns] = entries
    kappa = math.exp(theta[offset + count])
    return Parameters(mu, lower @ lower.T, gamma, kappa, kappa)


def gradient(theta: Array, x: Array, symmetric: bool) -> tuple[float, Array]:
    """The log-likelihood and its exact gradient in the free
    parametrisation, from one E-step: by Fisher's identity the gradient of
    the log-likelihood at theta is that of the EM's expected complete
    log-likelihood Q(. | theta) at theta, a closed form in the E-step's
    sums."""
    d = x.shape[1]
    p = unpack(theta, d, symmetric)
    s = p.sums(x)
    n = s["n"]
    precision = numpy.linalg.inv(p.sigma)
    precision = 0.5 * (precision + precision.T)
    mu, gamma = p.mu, p.gamma
    sum_delta, sum_eta = s["sum_delta"], s["sum_eta"]
    scatter = (s["sum_delta_xx"] - numpy.outer(mu, s["sum_delta_x"]) - numpy.outer(s["sum_delta_x"], mu)
               + sum_delta * numpy.outer(mu, mu))
    residual = s["sum_x"] - n * mu
    grad_mu = precision @ (s["sum_delta_x"] - sum_delta * mu - n * gamma)
    grad_gamma = precision @ residual - sum_eta * (precision @ gamma)
    pg = precision @ gamma
    g_sigma = (-0.5 * n * precision + 0.5 * precision @ scatter @ precision
               - 0.5 * (numpy.outer(pg, precision @ residual) + numpy.outer(precision @ residual, pg))
               + 0.5 * sum_eta * numpy.outer(pg, pg))
    lower = numpy.linalg.cholesky(p.sigma)
    grad_lower = 2.0 * g_sigma @ lower
    rows, columns = numpy.tril_indices(d)
    entries = grad_lower[rows, columns]
    diagonal = rows == columns
    entries[diagonal] *= lower[rows[diagonal], columns[diagonal]]
    kappa = p.chi
    grad_chi = n / (2.0 * kappa) + 0.5 * n - 0.5 * sum_delta
    grad_psi = 0.5 * n - 0.5 * sum_eta
    grad_log_kappa = kappa * (grad_chi + grad_psi)
    pieces: list[Array] = [grad_mu] + ([] if symmetric else [grad_gamma]) + [entries, numpy.array([grad_log_kappa])]
    return float(s["log_likelihood"]), numpy.concatenate(pieces)


def observed_information(theta: Array, x: Array, symmetric: bool) -> Array:
    """-Hessian of the log-likelihood by central differences of its exact
    gradient, steps of 1e-5 (1 + |theta_j|), symmetrised."""
    k = theta.shape[0]
    hessian = numpy.empty((k, k))
    for j in range(k):
        step = 1e-5 * (1.0 + abs(theta[j]))
        up = theta.copy()
        down = theta.copy()
        up[j] += step
        down[j] -= step
        hessian[:, j] = (gradient(up, x, symmetric)[1] - gradient(down, x, symmetric)[1]) / (2.0 * step)
    return -0.5 * (hessian + hessian.T)


def standard_errors(law: MultivariateNIG, sample: Array, symmetric: bool) -> dict[str, Any]:
    d = law.dim
    theta = pack(law, symmetric)
    covariance = numpy.linalg.inv(observed_information(theta, sample, symmetric))
    errors = numpy.sqrt(numpy.maximum(numpy.diag(covariance), 0.0))
    mu_errors = errors[:d]
    offset = d if symmetric else 2 * d
    gamma_errors = numpy.zeros(d) if symmetric else errors[d:2 * d]
    # Sigma's entries through the delta method: the Jacobian of
    # Sigma(theta) by central differences of the closed-form map.
    count = d * (d + 1) // 2
    block = slice(offset, offset + count)
    jacobian = numpy.empty((d * d, count))
    for j in range(count):
        step = 1e-6 * (1.0 + abs(theta[offset + j]))
        up = theta.copy()
        down = theta.copy()
        up[offset + j] += step
        down[offset + j] -= step
        jacobian[:, j] = (unpack(up, d, symmetric).sigma - unpack(down, d, symmetric).sigma).ravel() / (2.0 * step)
    sigma_covariance = jacobian @ covariance[block, block] @ jacobian.T
    sigma_errors = numpy.sqrt(numpy.maximum(numpy.diag(sigma_covariance), 0.0)).reshape(d, d)
    chi_error = law.chi * errors[offset + count]
    return {"mu": mu_errors, "gamma": gamma_errors, "sigma": sigma_errors, "chi": float(chi_error)}
