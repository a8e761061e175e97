"""Next-day value-at-risk and expected shortfall of the S&P 500 from a
GARCH(1,1) with normal-inverse Gaussian innovations, beside the same model
with normal and Student's t innovations.

    .venv/bin/python examples/garch_var_es.py [LEVEL]

LEVEL is the tail probability (default 0.01).  Needs the arch package
(installed with the test requirements); the daily S&P 500 returns from
1999 to 2018 ship with it, so this runs offline.
"""

import sys

import numpy as np
from arch.data import sp500
from arch.univariate import GARCH, ConstantMean, Normal, StudentsT
from scipy import stats

import qel_arch


def main():
    level = float(sys.argv[1]) if len(sys.argv) > 1 else 0.01
    prices = sp500.load()["Adj Close"]
    returns = 100 * prices.pct_change().dropna()
    print(f"S&P 500 daily returns in per cent, {returns.index[0]:%Y-%m-%d} to {returns.index[-1]:%Y-%m-%d}, "
          f"{returns.size} days")
    print(f"GARCH(1,1) with a constant mean; next-day {level:g} value-at-risk and expected shortfall as returns")
    print(flush=True)
    print(f"{'innovations':<26}{'log-likelihood':>16}{'VaR':>10}{'ES':>10}   shape")
    for name, distribution in (("normal", Normal()), ("Student's t", StudentsT()),
                               ("normal-inverse Gaussian", qel_arch.NormalInverseGaussian())):
        result = ConstantMean(returns, volatility=GARCH(1, 0, 1), distribution=distribution).fit(disp="off")
        forecast = result.forecast(horizon=1, reindex=False)
        mu = float(forecast.mean.to_numpy()[-1, 0])
        sigma = float(np.sqrt(forecast.variance.to_numpy()[-1, 0]))
        shape = result.params[distribution.parameter_names()].to_numpy()
        z = float(distribution.ppf(level, shape))
        if isinstance(distribution, qel_arch.NormalInverseGaussian):
            es = distribution.expected_shortfall(level, shape)
            described = f"a = {shape[0]:.3f}, rho = {shape[1]:.3f}"
        elif isinstance(distribution, StudentsT):
            # The standardised t's tail mean, in closed form.
            nu = shape[0]
            t = stats.t.ppf(level, nu)
            es = -(nu + t * t) / (nu - 1) * stats.t.pdf(t, nu) / level * np.sqrt((nu - 2) / nu)
            described = f"nu = {nu:.3f}"
        else:
            es = -stats.norm.pdf(z) / level
            described = ""
        print(f"{name:<26}{result.loglikelihood:>16.3f}{mu + sigma * z:>9.3f}%{mu + sigma * es:>9.3f}%   {described}",
              flush=True)
    print(flush=True)
    print("VaR is the return quantile and ES the mean return below it: negative numbers are losses.")


if __name__ == "__main__":
    main()
