"""The Python code blocks of the README and of the pages in docs/ run as
shown, each alone as a script in a fresh interpreter, and print what the
page shows for them.

A ```text block that follows a ```python block, with nothing but blank lines
between, is that block's output as a terminal shows it; `...` in it stands
for any text, as in doctest (the report line's counts, for example, depend
on the machine).  A block with no such output block must still run."""

import doctest
import importlib.util
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir)
PAGES = ["README.md"] + sorted(os.path.join("docs", name) for name in os.listdir(os.path.join(ROOT, "docs"))
                               if name.endswith(".md"))
FENCE = re.compile(r"^```([\w-]*)[ \t]*\n(.*?)^```[ \t]*$", re.MULTILINE | re.DOTALL)


def python_blocks(page):
    """(line, code, expected output or None) for every ```python block."""
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        text = f.read()
    fences = list(FENCE.finditer(text))
    blocks = []
    for here, after in zip(fences, fences[1:] + [None]):
        if here.group(1) != "python":
            continue
        shown = None
        if after is not None and after.group(1) == "text" and not text[here.end():after.start()].strip():
            shown = after.group(2)
        blocks.append((text.count("\n", 0, here.start()) + 1, here.group(2), shown))
    return blocks


BLOCKS = [(page, line, code, shown) for page in PAGES for line, code, shown in python_blocks(page)]


def test_blocks_are_found():
    assert "docs/drop-in.md" in PAGES
    for page in ("README.md", "docs/drop-in.md"):
        shown = [s for p, _, _, s in BLOCKS if p == page]
        assert shown and any(s is not None for s in shown), f"no block of {page} shows its output"


@pytest.mark.parametrize("code, shown", [(code, shown) for _, _, code, shown in BLOCKS],
                         ids=[f"{page} line {line}" for page, line, _, _ in BLOCKS])
def test_readme_block_runs_as_shown(code, shown, tmp_path):
    script = tmp_path / "block.py"
    script.write_text(code, encoding="utf-8")
    # Unbuffered, so that Python's prints and the module's report line
    # interleave as on a terminal.
    env = dict(os.environ, PYTHONUNBUFFERED="1")
    child = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, env=env,
                           timeout=600)
    if child.returncode != 0:
        missing = re.search(r"ModuleNotFoundError: No module named '([\w.]+)'", child.stderr)
        if missing and importlib.util.find_spec(missing.group(1).split(".")[0]) is None:
            pytest.skip(f"the block needs {missing.group(1)}, which is not installed")
    assert child.returncode == 0, child.stderr
    if shown is not None:
        checker = doctest.OutputChecker()
        if not checker.check_output(shown, child.stdout, doctest.ELLIPSIS):
            pytest.fail(checker.output_difference(doctest.Example("", shown), child.stdout, doctest.ELLIPSIS),
                        pytrace=False)
