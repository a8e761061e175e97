"""Makes multivariate_reference.json beside this file: log densities of the
multivariate normal-inverse Gaussian law for tests/test_mvnig_reference.py,
from mpmath (multivariate_nig_mpmath.py), each by quadrature over the mixing
variable and confirmed by the closed form with mpmath.besselk.  Nothing
here uses qel.

    .venv/bin/python tests/reference/make_multivariate_reference.py [--processes N]

(a minute or two on four cores).

Parameter sets in d = 1, 2, 3, 5 and 10: random ones (scales of the
coordinates log-uniform over four decades, random correlations, gamma up to
1.5 scales, chi and psi log-uniform in [1e-2, 1e2]) and three fixed kinds:
heavy tails on a nearly singular AR(1) correlation (chi = psi = 1e-3,
rho = 0.99), nearly Gaussian (chi = psi = 1e3), and strong skew.  Points:
mu itself, draws from the law, and far points mu + r L u at Mahalanobis
distance r = 20 and 1000 along two random directions and along +-gamma
(whitened), and one at r = 1e5.  Far points' densities are far below the
smallest double; their logarithms are what is stored.
"""

import argparse
import json
import math
import multiprocessing
import os
import sys
import time

import mpmath
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))

from reference import multivariate_nig_mpmath as mv  # noqa: E402

DPS = 30
# The two methods must agree to this, far below what the tests ask.
AGREEMENT = mpmath.mpf(10) ** -24
SEED = 20270104
DIMENSIONS = [1, 2, 3, 5, 10]
N_RANDOM = 6
N_DRAWS = 3
RADII = [20.0, 1000.0]
FAR = 1e5


def symmetric(m):
    """The upper triangle mirrored, so that the doubles are exactly symmetric."""
    return np.triu(m) + np.triu(m, 1).T


def random_set(rng, d):
    scales = 10 ** rng.uniform(-2, 2, d)
    a = rng.normal(size=(d, d))
    c = a @ a.T + 0.1 * np.eye(d)
    c /= np.sqrt(np.outer(np.diag(c), np.diag(c)))
    sigma = symmetric(c * np.outer(scales, scales))
    mu = scales * rng.uniform(-5, 5, d) + rng.uniform(-1, 1, d)
    gamma = scales * rng.uniform(-1.5, 1.5, d)
    return "random", mu, sigma, gamma, 10 ** rng.uniform(-2, 2), 10 ** rng.uniform(-2, 2)


def fixed_sets(rng, d):
    k = np.arange(d)
    ar = 0.99 ** np.abs(k[:, None] - k[None, :])
    scales = 10 ** rng.uniform(-1, 1, d)
    return [
        ("heavy, nearly singular", rng.uniform(-1, 1, d), symmetric(ar * np.outer(scales, scales)),
         0.1 * scales * rng.uniform(-1, 1, d), 1e-3, 1e-3),
        ("nearly Gaussian", np.zeros(d), np.eye(d), np.zeros(d), 1e3, 1e3),
        ("strong skew", np.zeros(d), np.eye(d), np.full(d, 3.0), 0.5, 0.5),
    ]


def draws(rng, mu, sigma, gamma, chi, psi, n):
    w = rng.wald(math.sqrt(chi / psi), chi, n)
    lower = np.linalg.cholesky(sigma)
    z = rng.standard_normal((n, mu.size))
    return mu + w[:, None] * gamma + np.sqrt(w)[:, None] * z @ lower.T


def unit(v):
    return v / np.linalg.norm(v)


def points(rng, mu, sigma, gamma, chi, psi):
    lower = np.linalg.cholesky(sigma)
    d = mu.size
    along_gamma = np.linalg.solve(lower, gamma)
    if not np.any(along_gamma):
        along_gamma = rng.normal(size=d)
    directions = [unit(rng.normal(size=d)), unit(rng.normal(size=d)), unit(along_gamma), -unit(along_gamma)]
    xs = [mu.copy()] + list(draws(rng, mu, sigma, gamma, chi, psi, N_DRAWS))
    xs += [mu + r * lower @ u for r in RADII for u in directions]
    xs.append(mu + FAR * lower @ unit(rng.normal(size=d)))
    return xs


def parameter_sets():
    rng = np.random.default_rng(SEED)
    sets = []
    for d in DIMENSIONS:
        for kind, mu, sigma, gamma, chi, psi in [random_set(rng, d) for _ in range(N_RANDOM)] + fixed_sets(rng, d):
            xs = points(rng, mu, sigma, gamma, chi, psi)
            sets.append({"kind": kind, "mu": mu.tolist(), "sigma": sigma.tolist(), "gamma": gamma.tolist(),
                         "chi": float(chi), "psi": float(psi), "x": [x.tolist() for x in xs]})
    return sets


def evaluate(job):
    """Both log densities of one point, checked against each other."""
    s, x = job
    mpmath.mp.dps = DPS
    args = (s["mu"], s["sigma"], s["gamma"], s["chi"], s["psi"], x)
    quadrature, pieces = mv.log_density_mixture(*args)
    closed = mv.log_density_closed_form(*args)
    gap = abs(quadrature - closed) / max(1, abs(closed))
    if gap > AGREEMENT:
        raise AssertionError(f"quadrature and closed form disagree by {mpmath.nstr(gap, 3)} at {args}")
    return mpmath.nstr(quadrature, 25), pieces, float(gap)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--processes", type=int, default=4)
    args = parser.parse_args()
    sets = parameter_sets()
    jobs = [(s, x) for s in sets for x in s["x"]]
    started = time.time()
    with multiprocessing.Pool(args.processes) as pool:
        results = pool.map(evaluate, jobs, chunksize=1)
    worst = max(gap for _, _, gap in results)
    values = iter(results)
    for s in sets:
        s["logpdf"] = [next(values)[0] for _ in s["x"]]
    print(f"{len(jobs)} points in {len(sets)} parameter sets, {time.time() - started:.0f} s; "
          f"largest relative gap between quadrature and closed form {worst:.1e}")
    with open(os.path.join(HERE, "multivariate_reference.json"), "w") as f:
        json.dump({"dps": DPS, "sets": sets}, f, indent=None, separators=(",", ":"))
        f.write("\n")


if __name__ == "__main__":
    main()
