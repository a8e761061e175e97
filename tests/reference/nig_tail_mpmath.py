"""Tail probabilities of the normal-inverse Gaussian distribution in mpmath:
the density a K1(a s) exp(g + b y) / (pi s scale) integrated over the tail on
x's own side, at the caller's precision (mpmath.mp.dps).  Inputs are taken
as the exact values of the doubles given.

A tail's mass sits within a few decay lengths of x, and a deep tail is far
below the density's scale, so the integrand is the density relative to its
value at x and the range is split at multiples of the decay length from x
and around the bulk; without those splits an integral can look converged and
be wrong in the fourth digit.  `method` picks mpmath's tanh-sinh or
Gauss-Legendre rule so that two rules can be compared on the same pieces.

K1 comes from its ascending series (at raised precision, which the series'
cancellation needs) below z = 1.2 (dps + 5) and from its asymptotic series
above, where that converges to the working precision: the same function as
mpmath.besselk (`k1_agrees_with_besselk` checks), tens of times faster for
moderate z, which makes hundreds of tail integrals affordable.
"""

import mpmath
from mpmath import mpf


def k1(z):
    """The modified Bessel function K1 at z > 0 (an mpf), at working precision."""
    dps = mpmath.mp.dps
    if z > 1.2 * (dps + 5):
        # sqrt(pi / 2z) e^-z sum_k prod_{j<=k} (4 - (2j-1)^2) / (8 j z); the
        # smallest term, near k = 2z, is about e^-2z.
        term, total, k = mpf(1), mpf(1), 0
        eps = mpf(10) ** (-dps - 3)
        while True:
            k += 1
            new = term * (4 - (2 * k - 1) ** 2) / (8 * k * z)
            if abs(new) > abs(term):
                raise ArithmeticError("asymptotic series of K1 diverged before converging")
            term = new
            total += term
            if abs(term) < eps * abs(total):
                break
        return mpmath.sqrt(mpmath.pi / (2 * z)) * mpmath.exp(-z) * total
    # K1(z) = 1/z + log(z/2) I1(z) - (z/4) sum_k (psi(k+1) + psi(k+2)) (z^2/4)^k / (k! (k+1)!),
    # whose terms grow like e^z while K1 falls like e^-z.
    with mpmath.workdps(dps + int(0.87 * float(z)) + 10):
        z = mpf(z)
        q = z * z / 4
        c = mpf(1)  # (z^2/4)^k / (k! (k+1)!)
        harmonic = mpf(0)  # H_k
        i_sum, psi_sum, k = mpf(0), mpf(0), 0
        eps = mpf(10) ** (-mpmath.mp.dps)
        euler = mpmath.euler
        while True:
            i_sum += c
            psi_sum += c * (2 * (harmonic - euler) + mpf(1) / (k + 1))
            k += 1
            c = c * q / (k * (k + 1))
            harmonic += mpf(1) / k
            if c < eps * i_sum:
                break
        value = 1 / z + mpmath.log(z / 2) * (z / 2) * i_sum - z / 4 * psi_sum
    return +value


def density(a, b, loc, scale, x):
    """The density at x (all mpf)."""
    y = (x - loc) / scale
    s = mpmath.sqrt(1 + y * y)
    g = mpmath.sqrt(a * a - b * b)
    return a * k1(a * s) / (mpmath.pi * s) * mpmath.exp(g + b * y) / scale


def k1_agrees_with_besselk(points):
    """Largest relative difference between k1 and mpmath.besselk(1, z)."""
    return max(abs(k1(mpf(z)) / mpmath.besselk(1, mpf(z)) - 1) for z in points)


def _splits(a, b, loc, scale, x, upper):
    """Distances from x (> 0, sorted, ending at infinity) at which to split
    the tail on x's upper (or lower) side."""
    g = mpmath.sqrt(a * a - b * b)
    mean = loc + scale * b / g
    sd = scale * a / g**1.5
    decay = scale / ((a - b) if upper else (a + b))
    near = [k * decay for k in (0.25, 1, 4, 16, 64, 256)] + [k * sd for k in (0.25, 1, 4)]
    bulk = [loc] + [mean + sd * k for k in (-8, -2, 0, 2, 8)]
    sign = 1 if upper else -1
    cuts = near + [sign * (m - x) for m in bulk]
    return [mpf(0)] + sorted(set(c for c in cuts if c > 0)) + [mpmath.inf]


def tail(a, b, loc, scale, x, upper, method="tanh-sinh"):
    """P(X > x) if upper else P(X <= x), as an mpf."""
    a, b, loc, scale, x = (mpf(v) for v in (a, b, loc, scale, x))
    sign = 1 if upper else -1
    log_fx = mpmath.log(density(a, b, loc, scale, x))
    ratio = lambda u: mpmath.exp(mpmath.log(density(a, b, loc, scale, x + sign * u)) - log_fx)
    return mpmath.exp(log_fx) * mpmath.quad(ratio, _splits(a, b, loc, scale, x, upper), method=method)


def log_tails(a, b, loc, scale, x, method="tanh-sinh"):
    """(log P(X <= x), log P(X > x)) as mpf: the tail on the far side of the
    mean from x is integrated, the other is one minus it."""
    a_, b_, loc_, scale_, x_ = (mpf(v) for v in (a, b, loc, scale, x))
    g = mpmath.sqrt(a_ * a_ - b_ * b_)
    upper = x_ >= loc_ + scale_ * b_ / g
    t = tail(a, b, loc, scale, x, upper, method)
    near, far = mpmath.log(t), mpmath.log1p(-t)
    return (far, near) if upper else (near, far)
