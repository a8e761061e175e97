"""A first look at qel: one distribution, its density, cumulative
distribution and quantiles, a million draws mapped from standard-normal
draws, and a plot of the density over their histogram.

Run it with `bash tools/demo.sh` from the repository root, or with
`python examples/demo.py` wherever qel is installed.  The plot needs
matplotlib (`pip install matplotlib`, or `pip install '.[demo]'` in the
repository); without it the demo prints its tables and says so.
"""

import math
import os
import sys
import time

import numpy as np

import qel

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "output")


def histogram_on_a_log_scale(dist, draws, bins=240):
    """The draws' histogram as densities (bin edges, densities) over their
    whole range, and the exact density on a grid reaching beyond it to
    where it is a millionth of what the fewest draws show (grid, pdf)."""
    edges = np.linspace(draws.min(), draws.max(), bins + 1)
    counts, edges = np.histogram(draws, bins=edges)
    heights = counts / (draws.size * np.diff(edges))
    width = edges[-1] - edges[0]
    grid = np.linspace(edges[0] - 0.3 * width, edges[-1] + 0.3 * width, 1201)
    return edges, heights, grid, dist.pdf(grid)


def draw_histogram(ax, dist, draws):
    """The histogram of the draws over the exact density, on a log density
    scale, where the tails show: a linear scale shows only the bulk."""
    edges, heights, grid, density = histogram_on_a_log_scale(dist, draws)
    shown = heights > 0
    centres = 0.5 * (edges[:-1] + edges[1:])
    # Points, not bars: a bin with one draw in the far tail stands alone.
    ax.plot(centres[shown], heights[shown], ".", markersize=3, color="C0",
            label=f"histogram of {draws.size:,} mapped normal draws")
    ax.plot(grid, density, color="C3", linewidth=1.0, label="exact density (pdf)")
    ax.set_yscale("log")
    ax.set_ylim(max(density.min(), heights[shown].min() * 1e-6), 2 * density.max())
    ax.set_xlabel("x")
    ax.set_ylabel("density (log scale)")
    ax.legend()


def main():
    a, b, loc, scale = 1.5, 0.5, 0.0, 1.0
    print(f"Normal-inverse Gaussian with a={a}, b={b}, loc={loc}, scale={scale}")
    dist = qel.QEL(a, b, loc, scale)

    x = np.array([-3.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 3.0, 5.0])
    density = dist.pdf(x)
    cumulative = dist.cdf(x)
    print()
    print(f"{'x':>8} {'pdf':>14} {'cdf':>18}")
    for xi, di, ci in zip(x, density, cumulative):
        print(f"{xi:8.2f} {di:14.6e} {ci:18.15f}")

    p = np.array([1e-6, 0.001, 0.01, 0.1, 0.25, 0.5, 0.75, 0.9, 0.99, 0.999, 1 - 1e-6])
    quantiles = dist.ppf(p)
    print()
    print(f"{'p':>10} {'ppf':>20} {'cdf(ppf)':>20}")
    for pi, qi, ci in zip(p, quantiles, dist.cdf(quantiles)):
        print(f"{pi:10.6g} {qi:20.15f} {ci:20.15g}")

    # Draws of the distribution from standard-normal draws, through the
    # normal-score spline (built on this first call).
    normal = np.random.default_rng(2026).standard_normal(1_000_000)
    start = time.perf_counter()
    draws = dist.qel_values_from_normal_values(normal)
    first = time.perf_counter() - start
    start = time.perf_counter()
    dist.qel_values_from_normal_values(normal)
    again = time.perf_counter() - start
    print()
    print(f"Mapped {normal.size:,} standard-normal draws: first call {first * 1e3:.1f} ms "
          f"(builds the spline), next call {again * 1e3:.1f} ms")

    g = math.sqrt(a * a - b * b)
    moments = {
        "mean": (draws.mean(), loc + scale * b / g),
        "variance": (draws.var(), scale**2 * a * a / g**3),
        "skewness": (np.mean((draws - draws.mean()) ** 3) / draws.std() ** 3, 3 * b / (a * math.sqrt(g))),
        "excess kurtosis": (np.mean((draws - draws.mean()) ** 4) / draws.var() ** 2 - 3, 3 * (1 + 4 * b * b / (a * a)) / g),
    }
    print(f"{'':>16} {'draws':>12} {'closed form':>12}")
    for name, (sample, exact) in moments.items():
        print(f"{name:>16} {sample:12.5f} {exact:12.5f}")

    try:
        import matplotlib
    except ImportError:
        print()
        print("No plot: matplotlib is not installed (pip install matplotlib, or pip install '.[demo]' in the repository).")
        return 0
    os.makedirs(OUTPUT, exist_ok=True)
    path = os.path.join(OUTPUT, "qel_demo.png")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(figsize=(7, 4))
    draw_histogram(ax, dist, draws)
    ax.set_title(f"Normal-inverse Gaussian, a={a}, b={b}, loc={loc}, scale={scale}")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print()
    print(f"Plot saved to {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
