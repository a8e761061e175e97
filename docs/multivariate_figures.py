"""Draws the pictures of docs/multivariate.md from the Fama-French factors
that arch ships (monthly Mkt-RF, SMB and HML, in percent):

    .venv/bin/python docs/multivariate_figures.py [OUTPUT_DIR]

* multivariate_pair.png: the fitted law's density contours for the pair
  (Mkt-RF, HML) over the data, with a normal law of the same mean and
  covariance for contrast;
* multivariate_tail.png: the lower tail of a portfolio's monthly return,
  fitted (the portfolio's univariate NIG) against the empirical one and the
  normal one.

OUTPUT_DIR defaults to docs/figures.  tests/test_mvnig_docs.py runs this.
"""

import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
FACTORS = ["Mkt-RF", "SMB", "HML"]
PAIR = (0, 2)
WEIGHTS = np.array([0.6, 0.2, 0.2])


def factors():
    from arch.data import frenchdata

    return frenchdata.load()[FACTORS].to_numpy()


def pair_figure(plt, x, fitted, path):
    import qel_multivariate

    i = list(PAIR)
    pair = qel_multivariate.MultivariateNIG(fitted.mu[i], fitted.sigma[np.ix_(i, i)], fitted.gamma[i],
                                            fitted.chi, fitted.psi)
    lo, hi = x[:, i].min(axis=0) - 3, x[:, i].max(axis=0) + 3
    u, v = np.meshgrid(np.linspace(lo[0], hi[0], 300), np.linspace(lo[1], hi[1], 300))
    grid = np.column_stack([u.ravel(), v.ravel()])
    log_f = pair.logpdf(grid).reshape(u.shape)
    mean, cov = x[:, i].mean(axis=0), np.cov(x[:, i], rowvar=False)
    z = np.linalg.solve(np.linalg.cholesky(cov), (grid - mean).T)
    log_normal = (-0.5 * (z * z).sum(axis=0) - np.log(2 * np.pi) - 0.5 * np.log(np.linalg.det(cov))).reshape(u.shape)
    levels = np.log(10.0) * np.arange(-8, -1)  # densities 1e-8 to 1e-2
    fig, ax = plt.subplots(figsize=(6.4, 5.2))
    ax.scatter(x[:, i[0]], x[:, i[1]], s=3, color="0.55", label="months, 1926-2018")
    nig = ax.contour(u, v, log_f, levels=levels, colors="C0", linewidths=1.0, linestyles="solid")
    ax.contour(u, v, log_normal, levels=levels, colors="C3", linewidths=0.8, linestyles="dashed")
    ax.clabel(nig, fmt=lambda level: f"1e{round(level / np.log(10))}", fontsize=7)
    ax.plot([], [], color="C0", label="fitted multivariate NIG, density 1e-8 to 1e-2")
    ax.plot([], [], color="C3", linestyle="dashed", label="normal, same mean and covariance")
    ax.set_xlabel(f"{FACTORS[i[0]]} (% a month)")
    ax.set_ylabel(f"{FACTORS[i[1]]} (% a month)")
    ax.legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def tail_figure(plt, x, fitted, path):
    from scipy import stats

    returns = np.sort(x @ WEIGHTS)
    n = returns.size
    book = fitted.portfolio(WEIGHTS)
    r = np.linspace(returns[0] - 5, np.quantile(returns, 0.2), 400)
    normal = stats.norm(returns.mean(), returns.std(ddof=1))
    fig, ax = plt.subplots(figsize=(6.4, 4.4))
    ax.step(returns, np.arange(1, n + 1) / n, where="post", color="0.3", label=f"empirical ({n} months)")
    ax.plot(r, book.cdf(r), color="C0", label="fitted multivariate NIG, its portfolio")
    ax.plot(r, normal.cdf(r), color="C3", linestyle="dashed", label="normal, same mean and variance")
    ax.set_yscale("log")
    ax.set_ylim(0.2 / n, 0.3)
    ax.set_xlim(r[0], r[-1])
    ax.set_xlabel(f"monthly return of {' + '.join(f'{w:g} {f}' for w, f in zip(WEIGHTS, FACTORS))} (%)")
    ax.set_ylabel("P(return <= r)")
    ax.legend(loc="lower right", fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(out=None):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    import qel_multivariate

    out = out or os.path.join(HERE, "figures")
    os.makedirs(out, exist_ok=True)
    x = factors()
    fitted = qel_multivariate.MultivariateNIG.fit(x)
    paths = [os.path.join(out, name) for name in ("multivariate_pair.png", "multivariate_tail.png")]
    pair_figure(plt, x, fitted, paths[0])
    tail_figure(plt, x, fitted, paths[1])
    for path in paths:
        print(path)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else None)
