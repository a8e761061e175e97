"""Both tails of the normal-inverse Gaussian distribution in log space, from
its normal variance-mean mixture, vectorised in NumPy and SciPy.

For y = (x - loc) / scale the distribution is that of Y with Y | V ~ N(b V, V)
and V inverse Gaussian with mean 1/g and shape 1, g = sqrt(a^2 - b^2), so

    P(Y <= y) = E[Phi((y - b V) / sqrt(V))],   P(Y > y) = E[Phi((b V - y) / sqrt(V))].

Nothing here uses the density's Bessel function or any code of qel: each
tail is an integral over t = log V of the inverse Gaussian density times the
normal distribution function, so this evaluator shares neither formula nor
method with the module's quadrature of the density.  The lower tail is the
upper tail of the mirrored distribution (-y, -b).

How it keeps relative accuracy on each tail, down to tails far below the
smallest double:

* Only the smaller tail is integrated; the other is one minus it.
* Everything is a logarithm.  With u = sqrt(V) and w = b u - y / u (the
  normal argument of the upper tail), where w < 0 Phi(w) is written
  exp(-w^2 / 2) R(w), R(w) = erfcx(-w / sqrt 2) / 2, and the two Gaussian
  exponents combine exactly into E0 - q^2 / 2: E0 = g + b y - a s
  (s = sqrt(1 + y^2)) is the exponent of the density, the same at every
  node, and q = s / u - a u.  Where w >= 0 the same exponent is
  E0 - (q - w)(q + w) / 2 + log Phi(w).  E0 holds the whole depth of a deep
  tail and what varies under the integral is of moderate size.
* A unit in the last place of E0 (which reaches -700 and beyond) is a
  relative error of the result of that size, so y and E0 are formed in x87
  long double, E0 without cancellation.  q, w, q - w and q + w are
  differences of terms that grow like sqrt(a s); at each node they are their
  long double values at the integrand's peak plus terms in expm1(+-tau / 2),
  tau the node's distance from the peak, so that what is rounded in double
  is small where the integrand is large.
* The integrand is analytic in a strip around the real t axis and decays
  double-exponentially, so the plain trapezoidal rule on the whole line
  converges geometrically.  The log integrand is unimodal in t: its peak is
  found by a bracketed Newton iteration, the nodes walk outwards from it until
  they fall DEPTH below it, and the step is halved until two successive sums
  agree to TOLERANCE (the finer one is then far more accurate still).
"""

import math

import numpy as np
from scipy import special

LD = np.longdouble
if np.finfo(LD).eps > 1e-18:
    raise ImportError("the mixture evaluator needs a long double wider than double (x87 or quad)")
LOG_SQRT_2PI = 0.5 * math.log(2 * math.pi)
SQRT_2_OVER_PI = math.sqrt(2 / math.pi)

# The nodes stop where the log integrand has fallen this far below its peak
# (e^-46 ~ 1e-20 of the peak, with faster than geometric decay beyond).
DEPTH = 46.0
# First step: a fraction of the width of the sharpest feature that carries
# mass, at most MAX_STEP (a broad integrand's error is then about
# exp(-pi^2 / step)).  Anything sharper that this misses is caught by halving.
WIDTH_FRACTION = 0.7
MAX_STEP = 0.3
TOLERANCE = 1e-14
BLOCK = 8
CHUNK = 4096


class _Upper:
    """P(Y > y) for an array of y (long double) and one pair (a, b): for y
    where that tail is the smaller one (it keeps only an absolute accuracy
    near 1 where the density's exponent E0 is far below 0)."""

    def __init__(self, a, b, y):
        a, b = LD(a), LD(b)
        self.a, self.b, self.y = a, b, y
        self.g = np.sqrt((a - b) * (a + b))
        self.s = np.sqrt(1 + y * y)
        by = b * y
        # a s - b y = (a^2 + g^2 y^2) / (a s + b y) where b y >= 0; otherwise
        # E0 is a sum of terms of one sign.
        with np.errstate(divide="ignore", invalid="ignore"):
            e_pos = self.g - (a * a + self.g * self.g * y * y) / (a * self.s + by)
        e_neg = -b * b / (a + self.g) - a * y * y / (self.s + 1) + by
        self.e0 = np.where(by >= 0, e_pos, e_neg)

    def _slopes(self, t, i):
        """First and second derivatives of the log integrand in t, in double:
        they only place the nodes."""
        y, b, g = self.y[i].astype(np.float64), float(self.b), float(self.g)
        v, half = np.exp(t), np.exp(t / 2)
        w = b * half - y / half
        dw = (b * half + y / half) / 2
        with np.errstate(over="ignore"):
            r = SQRT_2_OVER_PI / special.erfcx(-w / math.sqrt(2))  # phi(w) / Phi(w)
        d1 = -0.5 - (g * g * v - 1 / v) / 2 + r * dw
        d2 = -(g * g * v + 1 / v) / 2 - r * (w + r) * dw * dw + r * w / 4
        return d1, d2

    def _peak(self):
        """The maximiser of the log integrand in t and the curvature there."""
        i = np.arange(self.y.size)
        g = float(self.g)
        t_mix = math.log(2 / (1 + math.sqrt(1 + 4 * g * g)))  # mode of the mixing density
        t_saddle = np.log(self.s / self.a).astype(np.float64)  # where q = 0
        lo, hi = np.minimum(t_saddle, t_mix) - 1, np.maximum(t_saddle, t_mix) + 1
        for edge, sign in ((lo, -1), (hi, 1)):
            for _ in range(100):
                out = sign * self._slopes(edge, i)[0] >= 0
                if not out.any():
                    break
                edge[out] += sign * 4
        t = np.clip(t_saddle, lo, hi)
        active = i
        for _ in range(300):
            if active.size == 0:
                break
            ta = t[active]
            d1, d2 = self._slopes(ta, active)
            rising = d1 > 0
            lo[active] = np.where(rising, ta, lo[active])
            hi[active] = np.where(rising, hi[active], ta)
            with np.errstate(divide="ignore", invalid="ignore"):
                newton = ta - d1 / d2
            ok = (d2 < 0) & (newton > lo[active]) & (newton < hi[active])
            new = np.where(ok, newton, (lo[active] + hi[active]) / 2)
            width = 1 / np.sqrt(np.maximum(-d2, 1e-300))
            t[active] = new
            done = (ok & (np.abs(new - ta) < 1e-3 * width)) | (hi[active] - lo[active] < 1e-3 * width)
            active = active[~done]
        else:
            raise RuntimeError("peak search did not converge")
        return t, np.maximum(-self._slopes(t, i)[1], 1e-6)

    def _centre(self, c):
        """Per-point coefficients at the centre t = c, formed in long double
        and rounded once.  At a node t = c + tau each of q, w, q - w and
        q + w is its value at the centre plus two terms proportional to
        expm1(+-tau / 2): small near the centre, so that the part of these
        differences of large numbers that varies from node to node is
        computed in double without loss."""
        a, b, y, s = self.a, self.b, self.y, self.s
        uc = np.exp(c.astype(LD) / 2)
        # s - y and s + y without cancellation.
        with np.errstate(divide="ignore"):
            s_minus_y = np.where(y > 0, 1 / (s + y), s - y)
            s_plus_y = np.where(y < 0, 1 / (s - y), s + y)
        pairs = {  # name: (coefficient of 1/u, coefficient of u)
            "q": (s, a), "w": (-y, -b), "qm": (s_plus_y, a + b), "qp": (s_minus_y, a - b)}
        self.coef = {}
        for name, (inv, lin) in pairs.items():
            inv, lin = inv / uc, lin * uc
            self.coef[name] = ((inv - lin).astype(np.float64), inv.astype(np.float64), lin.astype(np.float64))

    def _log_integrand(self, tau, i):
        """The log integrand at t = centre + tau for points i (arrays of one
        shape), less E0 - log sqrt(2 pi) - centre / 2."""
        up, down = np.expm1(tau / 2), np.expm1(-tau / 2)

        def value(name, sel=...):
            at_centre, inv, lin = (v[i][sel] for v in self.coef[name])
            return at_centre + inv * down[sel] - lin * up[sel]

        q, w = value("q"), value("w")
        out = np.empty(tau.shape)
        m = w < 0
        # Phi(w) = exp(-w^2 / 2) R(w): the Gaussian exponents combine into
        # E0 - q^2 / 2, and log R(w) has no cancellation for w < 0.
        out[m] = np.log(special.erfcx(w[m] * -math.sqrt(0.5)) / 2) - q[m] * q[m] / 2
        m = ~m
        # The same, -(q^2 - w^2) / 2 + log Phi(w), factored so that it stays
        # exact where q and w are both large; log Phi(w) is small for w >= 0.
        out[m] = special.log_ndtr(w[m]) - value("qm", m) * value("qp", m) / 2
        return out - tau / 2

    def _walk(self, h, i, side):
        """Sum of the integrand relative to its value at the centre over
        centre + side k h, k = 1, 2, ... until it falls DEPTH below; and the
        last k."""
        total = np.zeros(i.size)
        last = np.zeros(i.size)
        k = np.arange(1, BLOCK + 1)
        j = np.arange(i.size)
        while j.size:
            tau = side * k * h[j, None]
            m = self._log_integrand(tau, np.broadcast_to(i[j, None], tau.shape)) - self.ref[i[j], None]
            total[j] += np.exp(m).sum(axis=1)
            last[j] = k[-1]
            j = j[m[:, -1] > -DEPTH]
            k = k + BLOCK
            if k[0] > 10**6:
                raise RuntimeError("the integrand does not decay")
        return total, last

    def _sum(self, h, i, k_lo, k_hi):
        """Sum of the integrand relative to its value at the centre over
        centre + k h, k = k_lo, k_lo + 1, ... <= k_hi."""
        total = np.zeros(i.size)
        steps = np.arange(BLOCK)
        j = np.arange(i.size)
        k_lo = k_lo.copy()
        while j.size:
            k = k_lo[j, None] + steps
            m = k <= k_hi[j, None]
            jj = np.broadcast_to(j[:, None], k.shape)[m]
            f = np.exp(self._log_integrand(k[m] * h[jj], i[jj]) - self.ref[i[jj]])
            total += np.bincount(jj, weights=f, minlength=i.size)
            k_lo[j] += BLOCK
            j = j[k_lo[j] <= k_hi[j]]
        return total

    def _first_step(self, centre, curvature):
        """A step for the sharpest feature that carries mass: the peak, and
        the saddle of q (curvature a s), which can sit in a flank."""
        i = np.arange(self.y.size)
        t_saddle = np.log(self.s / self.a).astype(np.float64)
        flank = self._log_integrand(t_saddle - centre, i) - self.ref > -DEPTH
        sharp = np.where(flank, np.maximum(curvature, (self.a * self.s).astype(np.float64)), curvature)
        return np.minimum(MAX_STEP, WIDTH_FRACTION / np.sqrt(sharp))

    def log_tail(self):
        """Trapezoidal rule on the whole t axis, halving the step until two
        successive sums agree to TOLERANCE."""
        i = np.arange(self.y.size)
        centre, curvature = self._peak()
        self._centre(centre)
        self.ref = self._log_integrand(np.zeros_like(centre), i)
        h = self._first_step(centre, curvature)
        left, k_left = self._walk(h, i, -1)
        right, k_right = self._walk(h, i, 1)
        total = h * (1 + left + right)
        active = i
        for _ in range(30):
            if active.size == 0:
                break
            mid = self._sum(h[active], active, -k_left[active] - 0.5, k_right[active] - 0.5)
            h[active] /= 2
            finer = total[active] / 2 + h[active] * mid
            converged = np.abs(finer - total[active]) <= TOLERANCE * finer
            total[active] = finer
            k_left[active] *= 2
            k_right[active] *= 2
            active = active[~converged]
        else:
            raise RuntimeError("trapezoidal sums did not converge")
        return self.e0 - LOG_SQRT_2PI - centre.astype(LD) / 2 + self.ref.astype(LD) + np.log(total).astype(LD)


def _log1mexp(x):
    """log(1 - exp(x)) for x < 0, accurately on both sides of -log 2."""
    with np.errstate(divide="ignore", invalid="ignore"):
        return np.where(x > -LD(math.log(2)), np.log(-np.expm1(x)), np.log1p(-np.exp(x)))


def _standardise(loc, scale, x):
    return (np.asarray(x, dtype=LD) - LD(loc)) / LD(scale)


def log_tails(a, b, loc, scale, x):
    """(log P(X <= x), log P(X > x)) for an array x, for a > 0, |b| < a,
    scale > 0, in long double: a double logarithm of a tail near 1e-300 is
    only good to 1e-13 of the tail.

    The smaller tail is integrated and the other is one minus it, which
    keeps the relative accuracy of both.  Beyond one standard deviation from
    the mean the smaller tail is the one beyond x (Cantelli's inequality
    bounds it by 1/2); within, both are integrated and compared."""
    a, b, loc, scale = (float(v) for v in (a, b, loc, scale))
    if not (a > 0 and abs(b) < a and scale > 0):
        raise ValueError("need a > 0, |b| < a and scale > 0")
    y = np.atleast_1d(_standardise(loc, scale, x))
    g = np.sqrt((LD(a) - LD(b)) * (LD(a) + LD(b)))
    mean, sd = LD(b) / g, LD(a) / g**1.5
    lower = np.full(y.shape, np.nan, dtype=LD)
    upper = np.full(y.shape, np.nan, dtype=LD)
    finite = np.isfinite(y)
    for side, mirror in ((upper, False), (lower, True)):
        # The upper tail beyond the mean and the lower tail below it; both
        # within a standard deviation of the mean.
        beyond = (y < mean + sd) if mirror else (y > mean - sd)
        todo = np.flatnonzero(finite & beyond)
        for start in range(0, todo.size, CHUNK):
            i = todo[start:start + CHUNK]
            side[i] = _Upper(a, -b, -y[i]).log_tail() if mirror else _Upper(a, b, y[i]).log_tail()
    lower[y == -np.inf], upper[y == np.inf] = -np.inf, -np.inf
    # Each NaN left is the larger tail of a point more than a standard
    # deviation out, and where both were integrated the larger is replaced.
    use_upper = np.isnan(lower) | (upper < lower)
    return np.where(use_upper, _log1mexp(upper), lower), np.where(use_upper, upper, _log1mexp(lower))


def quantile(a, b, loc, scale, log_p, upper):
    """x with log P(X > x) = log_p (upper) or log P(X <= x) = log_p, for an
    array of log_p < 0: a bracketed root of the log tail, which is smooth and
    monotone in x, found by the Illinois variant of regula falsi."""
    a, b, loc, scale = (float(v) for v in (a, b, loc, scale))
    log_p = np.atleast_1d(np.asarray(log_p, dtype=np.float64))
    if not np.all(np.isfinite(log_p) & (log_p < 0)):
        raise ValueError("need finite log_p < 0")
    g = math.sqrt((a - b) * (a + b))
    mean, sd = b / g, a / g**1.5
    sign = 1.0 if upper else -1.0

    def f(y, i=...):  # decreasing in y for the upper tail, increasing for the lower
        lower, up = log_tails(a, b, 0.0, 1.0, y[i])
        return ((up if upper else lower) - log_p[i]).astype(np.float64)

    # Bracket outwards from the mean in steps that start at sd and grow fourfold.
    lo = np.full(log_p.shape, mean)
    hi = np.full(log_p.shape, mean)
    f_lo = f_hi = f(lo)
    step = np.full(log_p.shape, sd)
    for _ in range(2000):
        short_hi = sign * f_hi > 0  # the tail at hi is still above p (upper) or below it (lower)
        short_lo = sign * f_lo < 0
        if not (short_hi | short_lo).any():
            break
        hi, lo = np.where(short_hi, hi + step, hi), np.where(short_lo, lo - step, lo)
        f_hi, f_lo = f_hi.copy(), f_lo.copy()
        f_hi[short_hi], f_lo[short_lo] = f(hi, short_hi), f(lo, short_lo)
        step *= 4
    else:
        raise RuntimeError("no bracket")
    # Illinois: the end kept twice running has its value halved in the
    # secant (g), which keeps convergence superlinear; f stays the true value.
    g_lo, g_hi = f_lo.copy(), f_hi.copy()
    streak = np.zeros(lo.shape, int)  # > 0: lo replaced that many times running; < 0: hi
    close = 4e-16 * np.maximum(1, abs(log_p))  # as close as the log tail's rounding allows
    for _ in range(1000):
        done = ((hi - lo <= 4 * np.spacing(np.maximum(abs(lo), abs(hi))))
                | (abs(f_lo) <= close) | (abs(f_hi) <= close))
        if done.all():
            break
        with np.errstate(divide="ignore", invalid="ignore"):
            y = hi - g_hi * (hi - lo) / (g_hi - g_lo)
        y = np.where(np.isfinite(y) & (y > lo) & (y < hi), y, (lo + hi) / 2)
        fy = np.zeros(y.shape)
        fy[~done] = f(y, ~done)
        to_hi = (sign * fy <= 0) & ~done
        to_lo = (sign * fy > 0) & ~done
        hi, f_hi, g_hi = np.where(to_hi, y, hi), np.where(to_hi, fy, f_hi), np.where(to_hi, fy, g_hi)
        lo, f_lo, g_lo = np.where(to_lo, y, lo), np.where(to_lo, fy, f_lo), np.where(to_lo, fy, g_lo)
        streak = np.where(to_lo, np.maximum(streak, 0) + 1, np.where(to_hi, np.minimum(streak, 0) - 1, streak))
        g_hi = np.where(to_lo & (streak >= 2), g_hi / 2, g_hi)
        g_lo = np.where(to_hi & (streak <= -2), g_lo / 2, g_lo)
    else:
        raise RuntimeError("no convergence")
    y = np.where(abs(f_lo) < abs(f_hi), lo, hi)
    return loc + scale * y
