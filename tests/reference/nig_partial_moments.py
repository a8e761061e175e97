"""Lower partial moments E[X^n; X <= x] of the normal-inverse Gaussian
distribution for many x at once, by direct quadrature of the density in
NumPy long double, with nothing of qel's code or its tail grid.

    moments = PartialMomentReference(a, b, loc, scale).below(x, orders)

returns, for each order n and each x, the signed integral of
(loc + scale t)^n f(t) over t <= (x - loc) / scale and the integral of its
absolute value (the scale against which an error is judged).

The density f(t) = a K1(a s) exp(g + b t - a s) / (pi s) (s = sqrt(1 + t^2),
g = sqrt(a^2 - b^2)) is taken with K1 scaled, e^z K1(z), from SciPy's k1e
in double (it varies slowly), and the exponent in long double written as
-2 g sinh^2(d / 2), d = asinh(t) - asinh(b / g): the form g + b t - a s
loses everything to cancellation for large a, where each term is of size
a and their sum is of order one.

The points are sorted; the range below the first is integrated outward in
pieces that grow with the distance (half the distance to the density's
singularities at t = +-i, a few decay lengths) until a piece adds less than
1e-24 of the sum, and each gap between consecutive points in pieces no longer
than those lengths.  Every piece is split in two until a 20-point
Gauss-Legendre rule on it agrees with the sum of the rule on its halves to
1e-15 of the piece's absolute integral (K1 in double puts a noise of some
1e-16 on each node), and a piece is also cut at the weight's
zero and at the mode.  The partial moment at a point is then the sum of the
pieces below it, added in long double in order, which is accurate to about
1e-16 of the absolute integral: the error is measured on the scale of
E[|X|^n; X <= x] itself, as the bar is.
"""

import math

import mpmath
import numpy as np
from scipy import special

LD = np.longdouble
if np.finfo(LD).eps > 1e-18:
    raise ImportError("the partial-moment reference needs a long double wider than double (x87 or quad)")



def _gauss_legendre(count):
    """Nodes and weights of the Gauss-Legendre rule in long double: NumPy's
    double nodes refined by Newton's method on the Legendre polynomial."""
    x = np.polynomial.legendre.leggauss(count)[0].astype(LD)
    for _ in range(3):
        p_prev, p = np.ones_like(x), x.copy()
        for k in range(2, count + 1):
            p_prev, p = p, ((2 * k - 1) * x * p - (k - 1) * p_prev) / k
        derivative = count * (x * p - p_prev) / (x * x - 1)
        x = x - p / derivative
    p_prev, p = np.ones_like(x), x.copy()
    for k in range(2, count + 1):
        p_prev, p = p, ((2 * k - 1) * x * p - (k - 1) * p_prev) / k
    derivative = count * (x * p - p_prev) / (x * x - 1)
    return x, 2 / ((1 - x * x) * derivative * derivative)


NODES, WEIGHTS = _gauss_legendre(20)
# A piece is accepted when the rule on it and on its halves agree to this
# fraction of the piece's absolute integral.
AGREEMENT = LD(1e-15)
# The outward walk stops when a piece adds less than this of the sum.
NEGLIGIBLE = LD(1e-24)
MOST_SPLITS = 60


class PartialMomentReference:
    def __init__(self, a, b, loc=0.0, scale=1.0):
        a, b, loc, scale = (float(v) for v in (a, b, loc, scale))
        if not (a > 0 and abs(b) < a and scale > 0):
            raise ValueError("need a > 0, |b| < a and scale > 0")
        self.a, self.b, self.loc, self.scale = a, b, loc, scale
        self.g = np.sqrt((LD(a) - LD(b)) * (LD(a) + LD(b)))
        # The mode of the exponent, b / g, as a long double and its error:
        # for large a a unit in its last place is many of the density's
        # relative errors in a deep tail.
        with mpmath.workdps(40):
            mode = mpmath.mpf(b) / mpmath.sqrt((mpmath.mpf(a) - b) * (mpmath.mpf(a) + b))
            self.mode = LD(mpmath.nstr(mode, 30))
            self.mode_lo = LD(mpmath.nstr(mode - mpmath.mpf(str(self.mode)), 20))
        self.mode_root = np.sqrt(1 + self.mode * self.mode)
        self.log_front = math.log(a / math.pi)

    def log_density(self, t):
        """log f(t) for standardised t (long double array)."""
        t = np.asarray(t, dtype=LD)
        s = np.sqrt(1 + t * t)
        # d = asinh(t) - asinh(mode) as asinh(t s_m - m s), written without
        # cancellation: (t - m)(t + m) / (t s_m + m s) where t and m have one
        # sign.  The difference of the two asinh loses digits near the mode
        # that the factor g turns into noise of 1e-15 at a = 1e8.
        m, m_root = self.mode, self.mode_root
        with np.errstate(divide="ignore", invalid="ignore"):
            near = ((t - m) - self.mode_lo) * (t + m) / (t * m_root + m * s)
        d = np.arcsinh(np.where(t * m > 0, near, t * m_root - m * s))
        half = np.sinh(d / 2)
        exponent = -2 * self.g * half * half
        with np.errstate(divide="ignore"):
            bessel = np.log(special.k1e(self.a * s.astype(np.float64))).astype(LD)
        return self.log_front + bessel - np.log(s) + exponent

    def _weighted(self, t, orders):
        """(loc + scale t)^n f(t) for each order: an array (orders, t)."""
        f = np.exp(self.log_density(t))
        x = LD(self.loc) + LD(self.scale) * t
        return np.stack([x**n * f for n in orders])

    def _rule(self, lo, hi, orders):
        """Signed and absolute 20-point integrals of each order over pieces."""
        half = (hi - lo) / 2
        centre = lo + half
        t = centre[:, None] + half[:, None] * NODES[None, :]
        values = self._weighted(t, orders)  # (orders, pieces, nodes)
        signed = (values * WEIGHTS).sum(axis=-1) * half
        absolute = (np.abs(values) * WEIGHTS).sum(axis=-1) * np.abs(half)
        return signed, absolute

    def _integrate(self, lo, hi, orders):
        """Signed and absolute integrals of each order over pieces [lo, hi],
        each split until its rule agrees with its halves'."""
        lo, hi = np.asarray(lo, dtype=LD), np.asarray(hi, dtype=LD)
        signed = np.zeros((len(orders), lo.size), dtype=LD)
        absolute = np.zeros_like(signed)
        owner = np.arange(lo.size)
        whole_signed, whole_abs = self._rule(lo, hi, orders)
        for _ in range(MOST_SPLITS):
            if owner.size == 0:
                return signed, absolute
            if owner.size > 10**6:
                break
            mid = lo + (hi - lo) / 2
            left_signed, left_abs = self._rule(lo, mid, orders)
            right_signed, right_abs = self._rule(mid, hi, orders)
            parts_signed = left_signed + right_signed
            parts_abs = left_abs + right_abs
            agree = np.all(np.abs(parts_signed - whole_signed) <= AGREEMENT * parts_abs, axis=0)
            np.add.at(signed, (slice(None), owner[agree]), parts_signed[:, agree])
            np.add.at(absolute, (slice(None), owner[agree]), parts_abs[:, agree])
            more = ~agree
            owner = np.concatenate([owner[more], owner[more]])
            lo, hi = np.concatenate([lo[more], mid[more]]), np.concatenate([mid[more], hi[more]])
            whole_signed = np.concatenate([left_signed[:, more], right_signed[:, more]], axis=1)
            whole_abs = np.concatenate([left_abs[:, more], right_abs[:, more]], axis=1)
        raise RuntimeError("partial-moment reference: pieces did not converge")

    def _step(self, t):
        """A piece's length at t: half the distance to the singularities, two
        local decay lengths of the density, and a standard deviation near
        the bulk."""
        sd = float(LD(self.a) / self.g**1.5)
        h = LD(1e-7) * max(abs(t), sd)
        tt = LD(t)
        slope = abs(float((self.log_density(tt + h) - self.log_density(tt - h)) / (2 * h)))
        decay = 2.0 / slope if slope > 0 else math.inf
        return min(0.5 * math.hypot(1.0, t), decay, max(sd, 0.25 * abs(t - float(self.mode))))

    def _cuts(self, lo, hi):
        """Points at which [lo, hi] is cut before integration: the weight's
        zero, the mode, and steps no longer than _step."""
        special_points = [float(self.mode), -self.loc / self.scale]
        points = [lo] + sorted(p for p in special_points if lo < p < hi) + [hi]
        cuts = [points[0]]
        for end in points[1:]:
            t = cuts[-1]
            while t < end:
                t = min(end, t + self._step(t))
                cuts.append(t)
        return cuts

    def _lower_tail(self, start, orders):
        """The integrals below the first point: pieces walked outward until a
        piece adds a negligible share."""
        signed = np.zeros(len(orders), dtype=LD)
        absolute = np.zeros(len(orders), dtype=LD)
        hi = LD(start)
        for _ in range(100000):
            lo = hi - LD(self._step(float(hi)))
            s, m = self._integrate(np.array([lo]), np.array([hi]), orders)
            signed += s[:, 0]
            absolute += m[:, 0]
            if np.all(m[:, 0] <= NEGLIGIBLE * absolute) and hi < self.mode:
                return signed, absolute
            hi = lo
        raise RuntimeError("partial-moment reference: the lower tail did not end")

    def below(self, x, orders):
        """(signed, absolute): arrays (len(orders), len(x)) of E[X^n; X <= x]
        and E[|X|^n; X <= x], for finite doubles x, at the exact
        (x - loc) / scale."""
        x = np.asarray(x, dtype=np.float64)
        return self.below_standardised((x.astype(LD) - LD(self.loc)) / LD(self.scale), orders)

    def below_standardised(self, t, orders):
        """The same at standardised points t (long double, finite)."""
        t = np.asarray(t, dtype=LD)
        order = np.argsort(t, kind="stable")
        t = t[order]
        los, his, gaps = [], [], []
        for i in range(1, t.size):
            if t[i] > t[i - 1]:
                cuts = self._cuts(float(t[i - 1]), float(t[i]))
                ends = np.array(cuts, dtype=LD)
                ends[0], ends[-1] = t[i - 1], t[i]
                los.append(ends[:-1])
                his.append(ends[1:])
                gaps.append(np.full(ends.size - 1, i))
        per_gap_signed = np.zeros((len(orders), t.size), dtype=LD)
        per_gap_abs = np.zeros_like(per_gap_signed)
        per_gap_signed[:, 0], per_gap_abs[:, 0] = self._lower_tail(t[0], orders)
        if los:
            s, m = self._integrate(np.concatenate(los), np.concatenate(his), orders)
            gap = np.concatenate(gaps)
            # Summed in the order of the pieces, gap by gap.
            for k in range(len(orders)):
                np.add.at(per_gap_signed[k], gap, s[k])
                np.add.at(per_gap_abs[k], gap, m[k])
        out_signed = np.empty_like(per_gap_signed)
        out_abs = np.empty_like(per_gap_signed)
        out_signed[:, order] = np.cumsum(per_gap_signed, axis=1)
        out_abs[:, order] = np.cumsum(per_gap_abs, axis=1)
        return out_signed, out_abs


def whole_moment(a, b, loc, scale, n, dps=50):
    """E[X^n] in mpmath from the normal variance-mean mixture: Y = b V +
    sqrt(V) N with V inverse Gaussian (mean 1/g, shape 1), whose integer
    moments are finite sums, and X = loc + scale Y (the inputs taken as the
    exact doubles given)."""
    with mpmath.workdps(dps):
        a, b, loc, scale = (mpmath.mpf(v) for v in (a, b, loc, scale))
        mu = 1 / mpmath.sqrt((a - b) * (a + b))

        def v_moment(m):
            if m == 0:
                return mpmath.mpf(1)
            return mu**m * mpmath.fsum(
                mpmath.factorial(m - 1 + k) / (mpmath.factorial(k) * mpmath.factorial(m - 1 - k)) * (mu / 2) ** k
                for k in range(m)
            )

        def y_moment(m):
            return mpmath.fsum(
                mpmath.binomial(m, j) * b ** (m - j) * mpmath.fac2(j - 1) * v_moment(m - j // 2)
                for j in range(0, m + 1, 2)
            )

        return mpmath.fsum(mpmath.binomial(n, k) * loc ** (n - k) * scale**k * y_moment(k) for k in range(n + 1))
