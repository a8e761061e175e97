"""The multivariate normal-inverse Gaussian density in mpmath, two ways that
share no formula, at the caller's precision (mpmath.mp.dps).  Inputs are
taken as the exact values of the doubles given.

The law is the normal variance-mean mixture

    X = mu + W gamma + sqrt(W) A Z,   Sigma = A A^T,   Z ~ N(0, I_d),

with W inverse Gaussian, that is GIG(-1/2, chi, psi): mean sqrt(chi / psi),
shape chi, density sqrt(chi / (2 pi)) w^(-3/2) exp(sqrt(chi psi) - (chi / w + psi w) / 2).

`log_density_mixture` integrates the d-dimensional normal density of x
(mean mu + w gamma, covariance w Sigma, through Sigma's inverse and
determinant by LU) times the inverse Gaussian density over t = log w, by
Gauss-Legendre on pieces a fraction of the integrand's local decay length
long, walked out from its peak until it has fallen far below it.  Its
Bessel-free integrand is the normal density as written: the quadratic form
of x - mu - w gamma at each node.

`log_density_closed_form` is the closed form with mpmath.besselk of order
(d + 1) / 2, through a Cholesky factor of Sigma:

    f(x) = sqrt(chi) e^sqrt(chi psi) / (sqrt(pi / 2) (2 pi)^(d/2) |Sigma|^(1/2))
           (B / A)^((d + 1) / 4) K_((d+1)/2)(sqrt(A B)) e^((x - mu)^T Sigma^-1 gamma),
    A = chi + (x - mu)^T Sigma^-1 (x - mu),   B = psi + gamma^T Sigma^-1 gamma.
"""

import mpmath
from mpmath import mpf

# Pieces of this fraction of the local decay length 1 / sqrt(-l''(t)).
PIECE_FRACTION = mpf(1) / 2
# The walk stops where the log integrand is this many nepers below its peak
# plus the digits asked for.
MARGIN = 20


def _vector(v):
    return mpmath.matrix([mpf(float(e)) for e in v])


def _matrix(m):
    return mpmath.matrix([[mpf(float(e)) for e in row] for row in m])


def _dot(u, v):
    return mpmath.fsum(u[i] * v[i] for i in range(u.rows))


def _quadratic(inverse, u, v):
    """u^T inverse v."""
    n = u.rows
    return mpmath.fsum(u[i] * inverse[i, j] * v[j] for i in range(n) for j in range(n))


class Mixture:
    """One parameter set, its inverse and determinant formed once (LU)."""

    def __init__(self, mu, sigma, gamma, chi, psi):
        self.mu, self.gamma = _vector(mu), _vector(gamma)
        self.sigma = _matrix(sigma)
        self.chi, self.psi = mpf(float(chi)), mpf(float(psi))
        self.d = self.mu.rows
        self.inverse = mpmath.inverse(self.sigma)
        self.log_det = mpmath.log(mpmath.det(self.sigma))

    def log_normal(self, x, w):
        """log of the N(mu + w gamma, w Sigma) density at x."""
        r = x - self.mu - w * self.gamma
        return (-(self.d * mpmath.log(2 * mpmath.pi * w) + self.log_det) / 2
                - _quadratic(self.inverse, r, r) / (2 * w))

    def log_mixing(self, w):
        """log of the inverse Gaussian density at w."""
        chi, psi = self.chi, self.psi
        return (mpmath.log(chi / (2 * mpmath.pi)) / 2 - 3 * mpmath.log(w) / 2
                + mpmath.sqrt(chi * psi) - (chi / w + psi * w) / 2)

    def log_integrand(self, x, t):
        """log of w times the normal density times the mixing density, w = e^t."""
        w = mpmath.exp(t)
        return t + self.log_normal(x, w) + self.log_mixing(w)

    def _shape(self, x):
        """A and B of the integrand's t-dependence: w^-(d+1)/2 exp(-(A/w + B w)/2)
        per unit of t, which places the peak and the pieces only."""
        r = x - self.mu
        a = self.chi + _quadratic(self.inverse, r, r)
        b = self.psi + _quadratic(self.inverse, self.gamma, self.gamma)
        return a, b

    def log_density(self, x, maxdegree=8):
        x = _vector(x)
        a, b = self._shape(x)
        nu = mpf(self.d + 1) / 2

        def slope(t):
            return -nu + (a * mpmath.exp(-t) - b * mpmath.exp(t)) / 2

        def decay(t):
            return 1 / mpmath.sqrt((a * mpmath.exp(-t) + b * mpmath.exp(t)) / 2)

        # The peak: the root of slope, e^t = (sqrt(nu^2 + A B) - nu) / B.
        peak = mpmath.log((mpmath.sqrt(nu * nu + a * b) - nu) / b)
        assert abs(slope(peak)) < mpf(10) ** (10 - mpmath.mp.dps) * (1 + nu)
        top = self.log_integrand(x, peak)
        depth = mpmath.mp.dps * mpmath.log(10) + MARGIN
        cuts = [peak]
        for side in (-1, 1):
            t = peak
            while True:
                t = t + side * PIECE_FRACTION * decay(t)
                if side < 0:
                    cuts.insert(0, t)
                else:
                    cuts.append(t)
                if self.log_integrand(x, t) - top < -depth:
                    break
        # The integrand relative to its peak, so that mpmath's absolute error
        # estimates are relative ones.
        total = mpmath.quad(lambda t: mpmath.exp(self.log_integrand(x, t) - top), cuts,
                            method="gauss-legendre", maxdegree=maxdegree)
        return top + mpmath.log(total), len(cuts) - 1


def log_density_mixture(mu, sigma, gamma, chi, psi, x):
    """log f(x) by quadrature over the mixing variable, and the number of pieces."""
    return Mixture(mu, sigma, gamma, chi, psi).log_density(x)


def log_density_closed_form(mu, sigma, gamma, chi, psi, x):
    """log f(x) by the closed form with mpmath.besselk, through Cholesky."""
    mu, gamma, x = _vector(mu), _vector(gamma), _vector(x)
    sigma = _matrix(sigma)
    chi, psi = mpf(float(chi)), mpf(float(psi))
    d = mu.rows
    lower = mpmath.cholesky(sigma)
    # Forward substitution: L u = v, so that u^T u = v^T Sigma^-1 v.
    def whiten(v):
        u = mpmath.matrix(d, 1)
        for i in range(d):
            u[i] = (v[i] - mpmath.fsum(lower[i, j] * u[j] for j in range(i))) / lower[i, i]
        return u

    z, g = whiten(x - mu), whiten(gamma)
    a = chi + _dot(z, z)
    b = psi + _dot(g, g)
    nu = mpf(d + 1) / 2
    log_det = 2 * mpmath.fsum(mpmath.log(lower[i, i]) for i in range(d))
    return (mpmath.log(chi) / 2 + mpmath.sqrt(chi * psi) - mpmath.log(mpmath.pi / 2) / 2
            - d * mpmath.log(2 * mpmath.pi) / 2 - log_det / 2
            + nu / 2 * mpmath.log(b / a) + mpmath.log(mpmath.besselk(nu, mpmath.sqrt(a * b)))
            + _dot(z, g))
