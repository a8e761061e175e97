"""The mixing variable's mean in a portfolio's lower tail, for the Euler
allocation of expected shortfall."""

from __future__ import annotations

import math

import numpy


def conditional_mixing_mean(v: float, loc: float, skew: float, spread: float, chi: float, psi: float) -> float:
    """E[W | Y <= v] for Y = loc + W skew + sqrt(W) spread Z, with W inverse
    Gaussian of mean sqrt(chi / psi) and shape chi: the ratio of
    int w f(w) Phi(t(w)) dw to int f(w) Phi(t(w)) dw, t(w) = (v - loc -
    w skew) / (spread sqrt(w)), each by adaptive Gauss-Kronrod quadrature on
    pieces between powers of two times W's mean (the integrands live on a
    log scale of w: far in the lower tail the mass moves to large w)."""
    try:
        from scipy import integrate, special  # type: ignore[import-untyped]
    except ImportError as missing:
        raise ImportError("es_contributions needs SciPy for its quadrature over W (pip install scipy); "
                          "the rest of qel_multivariate needs only NumPy") from missing

    mean = math.sqrt(chi / psi)

    def log_density(w: float) -> float:
        return 0.5 * math.log(chi / (2.0 * math.pi * w**3)) - chi * (w - mean) ** 2 / (2.0 * mean * mean * w)

    def weight(w: float) -> float:
        if w <= 0.0:
            return 0.0
        t = (v - loc - w * skew) / (spread * math.sqrt(w))
        log_value = log_density(w) + float(special.log_ndtr(t))
        return math.exp(log_value) if log_value > -745.0 else 0.0

    edges = mean * numpy.exp2(numpy.arange(-60, 80, 0.5))
    edges = numpy.concatenate(([0.0], edges))
    mass = 0.0
    moment = 0.0
    for lower, upper in zip(edges[:-1], edges[1:]):
        mass += integrate.quad(weight, lower, upper, epsabs=0.0, epsrel=1e-12, limit=200)[0]
        moment += integrate.quad(lambda w: w * weight(w), lower, upper, epsabs=0.0, epsrel=1e-12, limit=200)[0]
    return moment / mass
