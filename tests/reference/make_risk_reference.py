"""Writes risk_reference.json: partial moments E[X^n; X <= z] and expected
shortfalls E[X | X <= ppf(q)] in mpmath.

    .venv/bin/python tests/reference/make_risk_reference.py

Every value comes through the normal variance-mean mixture: Y | V ~
N(b V, V), V inverse Gaussian with mean 1 / gamma and shape 1, so that
E[Y^n; Y <= y] is one integral over v of closed forms in Phi and phi of
u = (y - b v) / sqrt(v): Phi(u), b v Phi(u) - sqrt(v) phi(u), and
(v + b^2 v^2) Phi(u) - sqrt(v) (y + b v) phi(u).  The integrand is placed
by a scan of its log over log v and integrated on pieces around its peak;
mpmath's exponent range is unbounded, so nothing underflows however deep
the tail.

A share of them is checked against the direct integral of
(loc + scale y)^n f(y) over the standardised variable, f the density of
nig_mpmath, on pieces no longer than half the distance to the density's
singularities at y = +-i, a standard deviation, or the lower tail's decay
length 1 / (a + b), out to 80 decay lengths beyond the bulk or z (e^-80 of
the integral): every set's first moment a probability of 1e-8 into its
lower tail, the defaults' second moment beyond the tail grid and first
moment across the bulk, and the shortfall at 1e-6 of the heavy lower tail.  (mpmath's K1 costs up to 20 ms for arguments
of order 10, so the direct route through a bulk takes minutes.)  The two
routes must agree to 1e-22 before anything is written.

The quantile of q is the root of the mixture's cumulative distribution by
Newton's method (started at qel's ppf, which only picks the root's
neighbourhood).  The points z are qel's quantiles of fixed probabilities,
taken as the exact doubles they are.
"""

import json
import os
import sys

import mpmath

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from nig_mpmath import density  # noqa: E402

DPS = 30
AGREEMENT = mpmath.mpf("1e-22")

# (a, b, loc, scale): the defaults, a heavy lower tail (a + b = 0.01), a
# heavy upper and light lower one, heavy tails on both sides, a near-normal
# shape, a far loc with a small scale, and a light-tailed one.
SETS = [
    (1.5, 0.5, 0.0, 1.0),
    (0.5, -0.2, 0.3, 2.0),
    (1.0, -0.99, 0.0, 1.0),
    (1.0, 0.99, 0.0, 1.0),
    (0.05, 0.01, 0.0, 1.0),
    (200.0, 0.0, 0.0, 1.0),
    (2.0, 1.0, 1000.0, 0.1),
    (20.0, 5.0, 0.0, 1.0),
]
SHORTFALL_LEVELS = [1e-10, 1e-6, 1e-3, 0.01, 0.05, 0.25, 0.5]
# Where z is put: qel's quantiles of these probabilities (1e-30 lies beyond
# the tail grid, which ends where about 1e-23 of the mass is left).
MOMENT_LEVELS = [1e-30, 1e-8, 0.02, 0.5, 0.9, 1 - 1e-6]
# Checked against the direct integral: (set, level, n) of partial moments
# and (set, q) of shortfalls; None stands for every set.
DIRECT_MOMENTS = {(None, 1e-8, 1), (SETS[0], 1e-30, 2), (SETS[0], 0.5, 1)}
DIRECT_SHORTFALLS = {(SETS[2], 1e-6)}


def shape(params):
    a, b = mpmath.mpf(params[0]), mpmath.mpf(params[1])
    gamma = mpmath.sqrt(a * a - b * b)
    return a, b, gamma, b / gamma, a / gamma**1.5


def weight_powers(params, y, n):
    loc, scale = mpmath.mpf(params[2]), mpmath.mpf(params[3])
    return (loc + scale * y) ** n


def direct(params, n, y_end):
    """The integral of (loc + scale y)^n f(y) dy up to standardised y_end."""
    a, b, gamma, mode, deviation = shape(params)
    decay = 1 / (a + b)
    y_end = mpmath.mpf(y_end)
    start = min(y_end, mode - 12 * deviation) - 80 * decay
    points = [y_end]
    y = y_end
    while y > start:
        step = min(mpmath.sqrt(1 + y * y) / 2, deviation, decay)
        y = max(start, y - step)
        points.append(y)
    points.reverse()
    f = lambda t: weight_powers(params, t, n) * density(params[0], params[1], 0, 1, t)
    # mpmath's quadrature stops on an absolute error of 10^-dps: the
    # integrand is scaled to order 1 so that this is a relative one.
    size = max(abs(f(t)) for t in points)
    g = lambda t: f(t) / size
    pieces = [mpmath.quad(g, [lo, hi], method="gauss-legendre") for lo, hi in zip(points, points[1:])]
    return size * mpmath.fsum(pieces)


def mixture_integrand(params, y, n):
    a, b, gamma, _, _ = shape(params)
    y = mpmath.mpf(y)

    def integrand(v):
        if v <= 0:
            return mpmath.mpf(0)
        root = mpmath.sqrt(v)
        u = (y - b * v) / root
        mixing = mpmath.exp(-((gamma * v - 1) ** 2) / (2 * v)) / mpmath.sqrt(2 * mpmath.pi * v**3)
        below, at = mpmath.ncdf(u), mpmath.npdf(u)
        if n == 0:
            return mixing * below
        if n == 1:
            return mixing * (b * v * below - root * at)
        return mixing * ((v + b * b * v * v) * below - root * (y + b * v) * at)

    return integrand


def mixture_standard(params, y, n):
    """E[Y^n; Y <= y] through the mixture."""
    integrand = mixture_integrand(params, y, n)
    tiny = mpmath.mpf(10) ** (-(10**6))
    logs = [mpmath.mpf(k) / 2 for k in range(-80, 121)]
    best = max(logs, key=lambda l: mpmath.log(abs(integrand(mpmath.exp(l))) + tiny))
    points = [mpmath.exp(best + mpmath.mpf(k) / 4) for k in range(-120, 121)]
    # Scaled to order 1: mpmath's quadrature stops on an absolute error.
    size = abs(integrand(mpmath.exp(best)))
    return size * mpmath.quad(lambda v: integrand(v) / size, [0] + points + [mpmath.inf])


def mixture(params, n, y):
    """E[(loc + scale Y)^n; Y <= y] through the mixture."""
    loc, scale = mpmath.mpf(params[2]), mpmath.mpf(params[3])
    m = [mixture_standard(params, y, k) for k in range(n + 1)]
    return mpmath.fsum(mpmath.binomial(n, k) * loc ** (n - k) * scale**k * m[k] for k in range(n + 1))


def checked(value, check, what):
    """The mixture's value, after the direct integral when `check` holds."""
    if check:
        other = direct(*what)
        if abs(value - other) > AGREEMENT * abs(value):
            raise AssertionError(f"{what}: mixture {value} and direct {other} disagree")
        print("checked", what[0], what[1], mpmath.nstr(what[2], 8), flush=True)
    return value


def quantile(params, q, start):
    """The standardised y with P(Y <= y) = q, by Newton's method."""
    y = mpmath.mpf(start)
    for _ in range(60):
        step = (mixture_standard(params, y, 0) - q) / density(params[0], params[1], 0, 1, y)
        y -= step
        if abs(step) < mpmath.mpf(10) ** (-DPS + 3) * max(1, abs(y)):
            return y
    raise AssertionError(f"no quantile for {params}, {q}")


def main():
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    import qel

    mpmath.mp.dps = DPS
    out = {"partial_moments": [], "expected_shortfall": []}
    for params in SETS:
        dist = qel.QEL(*params)
        loc, scale = params[2], params[3]
        for level in MOMENT_LEVELS:
            z = float(dist.ppf([level])[0]) if level < 1 - 1e-3 else float(dist.isf([1 - level])[0])
            y = (mpmath.mpf(z) - loc) / scale
            for n in (0, 1, 2):
                check = (None, level, n) in DIRECT_MOMENTS or (params, level, n) in DIRECT_MOMENTS
                value = checked(mixture(params, n, y), check, (params, n, y))
                out["partial_moments"].append(
                    {"params": list(params), "n": n, "z": z, "value": mpmath.nstr(value, 25)}
                )
        for q in SHORTFALL_LEVELS:
            start = (float(dist.ppf([q])[0]) - loc) / scale
            y = quantile(params, mpmath.mpf(q), start)
            first = checked(mixture(params, 1, y), (params, q) in DIRECT_SHORTFALLS, (params, 1, y))
            out["expected_shortfall"].append(
                {"params": list(params), "q": q, "quantile": mpmath.nstr(loc + scale * y, 25),
                 "value": mpmath.nstr(first / q, 25)}
            )
        print("done", params, flush=True)
    with open(os.path.join(HERE, "risk_reference.json"), "w") as f:
        json.dump(out, f, indent=1)


if __name__ == "__main__":
    main()
