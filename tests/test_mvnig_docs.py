"""docs/multivariate.md's pictures: the script that draws them runs and
draws two sane images, the page shows the committed ones, and the README
links the page.  (The page's code blocks run in tests/test_readme.py.)"""

import os
import re
import subprocess
import sys

import numpy as np
import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
SCRIPT = os.path.join(ROOT, "docs", "multivariate_figures.py")
NAMES = ["multivariate_pair.png", "multivariate_tail.png"]


def test_the_figures_script_draws_both_pictures(tmp_path):
    pytest.importorskip("arch")
    image = pytest.importorskip("matplotlib.image")
    child = subprocess.run([sys.executable, SCRIPT, str(tmp_path)], capture_output=True, text=True, timeout=600)
    assert child.returncode == 0, child.stderr
    assert child.stdout.split() == [str(tmp_path / name) for name in NAMES]
    for name in NAMES:
        with open(tmp_path / name, "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
        pixels = image.imread(tmp_path / name)
        height, width = pixels.shape[:2]
        assert 400 <= height <= 2000 and 500 <= width <= 2000
        rgb = pixels[..., :3]
        # Mostly white paper, with lines and points in several colours on it.
        assert 0.5 < np.mean(np.all(rgb > 0.95, axis=-1)) < 0.99
        blue = (rgb[..., 2] > 0.5) & (rgb[..., 0] < 0.3)
        red = (rgb[..., 0] > 0.6) & (rgb[..., 1] < 0.3) & (rgb[..., 2] < 0.3)
        assert blue.sum() > 500 and red.sum() > 200, name


def test_the_page_shows_the_committed_pictures_and_the_readme_links_it():
    with open(os.path.join(ROOT, "docs", "multivariate.md"), encoding="utf-8") as f:
        page = f.read()
    shown = re.findall(r"!\[[^\]]*\]\(figures/([\w.]+)\)", page)
    assert shown == NAMES
    for name in NAMES:
        with open(os.path.join(ROOT, "docs", "figures", name), "rb") as f:
            assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert "multivariate_figures.py" in page
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        assert "(docs/multivariate.md)" in f.read()
