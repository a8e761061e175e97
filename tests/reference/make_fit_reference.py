"""Fits SciPy's norminvgauss to fixed samples and stores the results in
fit_reference.json beside this file, for the tests of qel's fit:

    .venv/bin/python tests/reference/make_fit_reference.py

SciPy takes seconds for each of the larger samples, so the fits are made
once and kept.  Each sample is drawn by SciPy from a NumPy Generator with a
stored seed, so the tests draw the same sample again; the log-likelihood at
the true parameters is stored too, as a check that they did.  Nothing here
uses qel.
"""

import json
import os
import warnings

import numpy as np
from scipy import stats

HERE = os.path.dirname(os.path.abspath(__file__))
PARAMETERS = [(1.5, 0.5), (0.5, 0.2), (2.0, -1.5), (20.0, 5.0), (0.05, 0.01)]
SIZES = [10**3, 10**4, 10**5]


def sample(a, b, n, seed):
    return stats.norminvgauss(a, b).rvs(size=n, random_state=np.random.default_rng(seed))


def log_likelihood(x, params):
    return float(np.sum(stats.norminvgauss.logpdf(x, *params)))


def main():
    rows = []
    for k, (a, b) in enumerate(PARAMETERS):
        for n in SIZES:
            seed = 1000 * k + n % 997
            x = sample(a, b, n, seed)
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                fitted = tuple(float(v) for v in stats.norminvgauss.fit(x))
            rows.append({"params": [a, b], "n": n, "seed": seed, "scipy_fit": fitted,
                         "scipy_log_likelihood": log_likelihood(x, fitted),
                         "true_log_likelihood": log_likelihood(x, (a, b, 0.0, 1.0))})
            print(rows[-1], flush=True)
    with open(os.path.join(HERE, "fit_reference.json"), "w") as f:
        json.dump(rows, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
