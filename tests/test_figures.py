"""docs/figures.py draws the docs' pictures: each is a PNG of a sensible
size, and the arrays drawn are finite and where they must lie (qel's errors
within its bar against the stored mpmath tails, the histogram a density
that follows the exact one). Pixels are not compared, and the timings drawn
are only checked to be times."""

import json
import os
import struct
import subprocess
import sys

import numpy as np
import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
FIGURES = os.path.join(ROOT, "docs", "figures")
NAMES = ["accuracy.png", "speed.png", "demo.png"]
LIMIT = 200 * 1024


def png_size(path):
    """(width, height) of a PNG file, after checking its signature and
    header chunk."""
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    assert head[12:16] == b"IHDR", path
    return struct.unpack(">II", head[16:24])


def check_png(path):
    assert os.path.isfile(path), path
    assert 5_000 < os.path.getsize(path) < LIMIT, (path, os.path.getsize(path))
    width, height = png_size(path)
    assert 300 <= width <= 1200 and 200 <= height <= 900, (path, width, height)


@pytest.fixture(scope="module")
def drawn(tmp_path_factory):
    pytest.importorskip("matplotlib")
    out = tmp_path_factory.mktemp("figures")
    child = subprocess.run([sys.executable, os.path.join(ROOT, "docs", "figures.py"), "--out", str(out)],
                           capture_output=True, text=True, timeout=900, cwd=out)
    assert child.returncode == 0, child.stderr
    with open(out / "figures_data.json") as f:
        return out, json.load(f)


@pytest.mark.parametrize("name", NAMES)
def test_each_picture_is_a_png_of_sensible_size(drawn, name):
    out, _ = drawn
    check_png(out / name)


@pytest.mark.parametrize("name", NAMES)
def test_the_committed_pictures_are_small_pngs(name):
    check_png(os.path.join(FIGURES, name))


def test_the_readme_shows_a_committed_picture():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        readme = f.read()
    shown = [name for name in NAMES if f"](docs/figures/{name})" in readme]
    assert shown, "the README shows none of the pictures"


def test_accuracy_data_reach_both_tails_and_hold_the_bar(drawn):
    _, data = drawn
    accuracy = data["accuracy"]
    assert len(accuracy) == 2
    for shape in accuracy:
        x, tail = np.array(shape["x"]), np.array(shape["tail"])
        upper = np.array(shape["upper"])
        assert np.isfinite(x).all() and np.all(np.diff(x) > 0)
        assert np.all((tail > 0) & (tail <= 0.5 + 1e-9)), shape["a"]
        # Both tails, far out.
        assert not upper[0] and upper[-1] and tail[0] < 1e-90 and tail[-1] < 1e-90, tail[[0, -1]]
        ours, theirs = np.array(shape["qel"]), np.array(shape["scipy"])
        assert np.all(np.isfinite(ours) & (ours >= 0)) and ours.max() <= 5e-13, (shape["a"], ours.max())
        assert np.all(~np.isnan(theirs) & (theirs >= 0))


def test_speed_data_are_times(drawn):
    _, data = drawn
    speed = data["speed"]
    for key in ("qel 1 thread", "qel all threads", "scipy"):
        times = np.array(speed[key])
        assert times.shape == (len(speed["methods"]),) and np.all(np.isfinite(times) & (times > 0)), key


def test_the_histogram_is_a_density_that_follows_the_exact_one(drawn):
    _, data = drawn
    demo = data["demo"]
    edges, heights = np.array(demo["edges"]), np.array(demo["heights"])
    grid, density = np.array(demo["grid"]), np.array(demo["density"])
    assert np.all(np.diff(edges) > 0) and np.all(heights >= 0)
    assert abs(np.sum(heights * np.diff(edges)) - 1) < 1e-12
    assert np.all(np.isfinite(density) & (density >= 0)) and grid[0] < edges[0] and grid[-1] > edges[-1]
    # Far beyond the draws the exact density is drawn down to tiny values.
    assert density[0] < 1e-6 * heights.max() and density[-1] < 1e-6 * heights.max()
    # Where a bin holds many draws its height is the density's within its
    # Monte Carlo spread (a 1e6-draw histogram, bins of some hundredths).
    centres = 0.5 * (edges[:-1] + edges[1:])
    counts = heights * np.diff(edges) * 1_000_000
    full = counts > 2_000
    exact = np.interp(centres[full], grid, density)
    assert full.sum() > 20
    assert np.all(np.abs(heights[full] / exact - 1) < 6 / np.sqrt(counts[full]) + 0.01)
