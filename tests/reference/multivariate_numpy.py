"""The multivariate normal-inverse Gaussian law in vectorised NumPy and
SciPy: its log density by the closed form (scipy.special.kve and a Cholesky
solve) and its fit by MCECM (the E-step's conditional moments of the
mixing variable from kve, the M-step's closed forms), from the same start,
with the same stopping rule and in the same convention as qel_multivariate's.  It shares no code with qel:
tests/test_mvnig_reference.py checks it against mpmath, and it is the
yardstick of bench/multivariate.py and of the native fit's log-likelihood.

The law (McNeil, Frey and Embrechts' parametrisation, lambda = -1/2):
X = mu + W gamma + sqrt(W) A Z, Sigma = A A^T, W ~ GIG(-1/2, chi, psi), the
inverse Gaussian of mean sqrt(chi / psi) and shape chi.  With
nu = (d + 1) / 2, A = chi + Q(x), Q(x) = (x - mu)^T Sigma^-1 (x - mu),
B = psi + gamma^T Sigma^-1 gamma and z = sqrt(A B):

    log f(x) = log(chi) / 2 + sqrt(chi psi) - log(pi / 2) / 2 - d log(2 pi) / 2 - log|Sigma| / 2
               + (nu / 2) log(B / A) + log kve(nu, z) - z + (x - mu)^T Sigma^-1 gamma,

and W given x is GIG(-nu, A, B):

    E[W | x] = sqrt(A / B) K_(nu-1)(z) / K_nu(z),   E[1/W | x] = sqrt(B / A) K_(nu+1)(z) / K_nu(z).

The scale of W is not identified: (W / m, chi / m, psi m, m Sigma, m gamma)
is the same law for every m > 0.  `to_unit_mean` moves a parameter set to
E[W] = 1 (chi = psi).
"""

import math

import numpy as np
from scipy import linalg, special

LOG_HALF_PI = math.log(math.pi / 2)
LOG_2PI = math.log(2 * math.pi)


def _whitened(x, mu, sigma, gamma):
    """Rows of L^-1 (x - mu) and L^-1 gamma, L Sigma's Cholesky factor, and log|Sigma|."""
    lower = linalg.cholesky(sigma, lower=True)
    z = linalg.solve_triangular(lower, (np.atleast_2d(x) - mu).T, lower=True).T
    g = linalg.solve_triangular(lower, gamma, lower=True)
    return z, g, 2 * np.log(np.diag(lower)).sum()


def _mixture_terms(x, mu, sigma, gamma, chi, psi):
    z, g, log_det = _whitened(x, mu, sigma, gamma)
    d = z.shape[1]
    nu = (d + 1) / 2
    a = chi + np.einsum("ij,ij->i", z, z)
    b = psi + g @ g
    root = np.sqrt(a * b)
    return d, nu, a, b, root, z @ g, log_det


def logpdf(x, mu, sigma, gamma, chi, psi):
    """Log density at the rows of x (n, d), or at one point (d,)."""
    d, nu, a, b, root, skew, log_det = _mixture_terms(x, mu, sigma, gamma, chi, psi)
    out = (0.5 * math.log(chi) + math.sqrt(chi * psi) - 0.5 * LOG_HALF_PI - 0.5 * d * LOG_2PI - 0.5 * log_det
           + 0.5 * nu * np.log(b / a) + np.log(special.kve(nu, root)) - root + skew)
    return out if np.ndim(x) == 2 else out[0]


def estep(x, mu, sigma, gamma, chi, psi):
    """The E-step's sums over the rows of x: n, sum delta_i, sum eta_i,
    sum x_i, sum delta_i x_i, sum delta_i x_i x_i^T (delta_i = E[1/W | x_i],
    eta_i = E[W | x_i]), and the log-likelihood at the parameters given."""
    d, nu, a, b, root, skew, log_det = _mixture_terms(x, mu, sigma, gamma, chi, psi)
    k_nu = special.kve(nu, root)
    ratio = np.sqrt(a / b)
    delta = special.kve(nu + 1, root) / (ratio * k_nu)
    eta = ratio * special.kve(nu - 1, root) / k_nu
    log_f = (0.5 * math.log(chi) + math.sqrt(chi * psi) - 0.5 * LOG_HALF_PI - 0.5 * d * LOG_2PI - 0.5 * log_det
             + 0.5 * nu * np.log(b / a) + np.log(k_nu) - root + skew)
    return {
        "n": x.shape[0],
        "sum_delta": delta.sum(),
        "sum_eta": eta.sum(),
        "sum_x": x.sum(axis=0),
        "sum_delta_x": delta @ x,
        "sum_delta_xx": (x * delta[:, None]).T @ x,
        "log_likelihood": log_f.sum(),
    }


def mstep_location(s, symmetric=False):
    """mu, Sigma and gamma from the E-step's sums: McNeil, Frey and
    Embrechts' closed forms (gamma = 0 where symmetric)."""
    n = s["n"]
    mean_delta, mean_eta = s["sum_delta"] / n, s["sum_eta"] / n
    mean_x, mean_delta_x = s["sum_x"] / n, s["sum_delta_x"] / n
    if symmetric:
        gamma = np.zeros_like(mean_x)
    else:
        gamma = (mean_delta * mean_x - mean_delta_x) / (mean_delta * mean_eta - 1)
    mu = (mean_delta_x - gamma) / mean_delta
    sigma = (s["sum_delta_xx"] / n - np.outer(mean_delta_x, mu) - np.outer(mu, mean_delta_x)
             + mean_delta * np.outer(mu, mu) - mean_eta * np.outer(gamma, gamma))
    return mu, (sigma + sigma.T) / 2, gamma


def mstep_mixing(s):
    """chi and psi maximising the inverse Gaussian's expected complete
    log-likelihood log(chi)/2 + sqrt(chi psi) - chi delta/2 - psi eta/2 at
    the means delta and eta: sqrt(chi / psi) = eta, chi = 1 / (delta - 1/eta)
    (delta eta > 1 by Cauchy-Schwarz)."""
    n = s["n"]
    mean_delta, mean_eta = s["sum_delta"] / n, s["sum_eta"] / n
    chi = 1 / (mean_delta - 1 / mean_eta)
    return chi, chi / mean_eta**2


def to_unit_mean(mu, sigma, gamma, chi, psi):
    """The same law with E[W] = sqrt(chi / psi) = 1."""
    m = math.sqrt(chi / psi)
    return mu, sigma * m, gamma * m, chi / m, psi * m


def start(centred):
    """On the sample less its mean: mu = 0, Sigma the sample covariance (over
    n), gamma = 0, W of mean 1 and shape 1."""
    n, d = centred.shape
    return np.zeros(d), centred.T @ centred / n, np.zeros(d), 1.0, 1.0


def fit(x, tol=1e-10, max_iter=5000, symmetric=False):
    """MCECM on the sample less its mean, from `start`: each iteration the
    closed forms for mu, Sigma and gamma from an E-step at the current
    parameters, a second E-step at (mu, Sigma, gamma, chi, psi) with the new
    three and the old two, chi and psi from its sums, then E[W] = 1.  Stops
    when the log-likelihood moves by at most tol (1 + |log L|).  Returns
    (mu, sigma, gamma, chi, psi), the log-likelihood at them on x as given
    and the number of iterations."""
    centre = x.mean(axis=0)
    centred = x - centre
    params = start(centred)
    s = estep(centred, *params)
    for iteration in range(1, max_iter + 1):
        mu, sigma, gamma = mstep_location(s, symmetric)
        chi, psi = mstep_mixing(estep(centred, mu, sigma, gamma, params[3], params[4]))
        params = to_unit_mean(mu, sigma, gamma, chi, psi)
        previous, s = s["log_likelihood"], estep(centred, *params)
        if abs(s["log_likelihood"] - previous) <= tol * (1 + abs(s["log_likelihood"])):
            mu, sigma, gamma, chi, psi = params
            fitted = (mu + centre, sigma, gamma, chi, psi)
            return fitted, logpdf(x, *fitted).sum(), iteration
    raise RuntimeError("EM did not converge")
