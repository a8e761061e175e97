"""A first look at qel: one distribution, its density, and a plot.

Run it with `bash tools/demo.sh` from the repository root.
"""

import os
import sys

import numpy as np

import qel

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "output")


def main():
    a, b, loc, scale = 1.5, 0.5, 0.0, 1.0
    print(f"Normal-inverse Gaussian with a={a}, b={b}, loc={loc}, scale={scale}")
    dist = qel.QEL(a, b, loc, scale)

    x = np.array([-3.0, -2.0, -1.0, -0.5, 0.0, 0.5, 1.0, 2.0, 3.0, 5.0])
    density = dist.pdf(x)
    print()
    print(f"{'x':>8} {'pdf':>14}")
    for xi, di in zip(x, density):
        print(f"{xi:8.2f} {di:14.6e}")

    os.makedirs(OUTPUT, exist_ok=True)
    path = os.path.join(OUTPUT, "qel_demo.png")
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    grid = np.linspace(-4.0, 6.0, 801)
    fig, ax = plt.subplots(figsize=(7, 4))
    ax.plot(grid, dist.pdf(grid), color="C3", label="density")
    ax.set_xlabel("x")
    ax.set_ylabel("density")
    ax.set_title(f"Normal-inverse Gaussian, a={a}, b={b}, loc={loc}, scale={scale}")
    ax.legend()
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    print()
    print(f"Plot saved to {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
