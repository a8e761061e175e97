"""Raw moments of the normal-inverse Gaussian distribution in mpmath, by an
algorithm that shares nothing with qel's cumulant recurrences: the normal
variance-mean mixture Y | V ~ N(b V, V), V inverse Gaussian with mean
mu = 1/gamma and shape 1, whose moments are in closed form,

    E[V^k] = mu^k sum_{i<k} (k-1+i)! / (i! (k-1-i)!) (mu/2)^i,
    E[Y^n] = sum_j C(n, 2j) b^(n-2j) (2j-1)!! E[V^(n-j)],

and E[(loc + scale Y)^n] by the binomial sum.  Exact in rational terms; the
working precision grows with the order so that the sums' cancellation
(for b < 0 or loc < 0) costs nothing."""

import mpmath


def raw_moment(n, a, b, loc=0.0, scale=1.0, central=False):
    """E[X^n] (or E[(X - E X)^n]) for X = loc + scale Y, as an mpf."""
    with mpmath.workdps(40 + n):
        a, b, loc, scale = (mpmath.mpf(v) for v in (a, b, loc, scale))
        gamma = mpmath.sqrt(a * a - b * b)
        mu = 1 / gamma
        if central:
            loc = -scale * b / gamma
        f = [mpmath.mpf(1)]
        for k in range(1, 2 * n + 2):
            f.append(f[-1] * k)
        # E[V^k], k = 0 .. n.
        v = [mpmath.mpf(1)] + [mu**k * mpmath.fsum(f[k - 1 + i] / (f[i] * f[k - 1 - i]) * (mu / 2) ** i
                                                    for i in range(k)) for k in range(1, n + 1)]

        def standard(m):
            return mpmath.fsum(f[m] / (f[2 * j] * f[m - 2 * j]) * b ** (m - 2 * j) * v[m - j] * f[2 * j] / (2**j * f[j])
                               for j in range(m // 2 + 1))

        if loc == 0:
            return +(scale**n * standard(n))
        return +mpmath.fsum(f[n] / (f[k] * f[n - k]) * loc ** (n - k) * scale**k * standard(k) for k in range(n + 1))
