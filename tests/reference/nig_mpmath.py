"""The normal-inverse Gaussian density in mpmath, at the working precision
of the caller (mpmath.mp.dps): the one formula that the tests, the stored
reference values and the benchmark's accuracy columns are measured against.
Its inputs are taken as the exact values of the doubles given."""

import mpmath


def density(a, b, loc, scale, x):
    a, b, loc, scale, x = (mpmath.mpf(v) for v in (a, b, loc, scale, x))
    y = (x - loc) / scale
    s = mpmath.sqrt(1 + y * y)
    gamma = mpmath.sqrt(a * a - b * b)
    return a * mpmath.besselk(1, a * s) / (mpmath.pi * s) * mpmath.exp(gamma + b * y) / scale
