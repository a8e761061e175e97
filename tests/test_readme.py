"""The Python code blocks of the README and of the pages in docs/ run as
shown, each alone as a script in a fresh interpreter, and print what the
page shows for them.

A ```text block that follows a ```python block, with nothing but blank lines
between, is that block's output as a terminal shows it; `...` in it stands
for any text, as in doctest (the report line's counts, for example, depend
on the machine).  A block with no such output block must still run.  A
```console block is a command of the repository's Python (`$ .venv/bin/python
examples/...`) and, below it, what it prints; it runs from the repository's
root.  Every fenced block of these pages is one of those, or a ```bash block
of commands that set up a machine or reach one elsewhere (installing into a
new environment, a Dask scheduler), which the suite runs in their own tests
(tools/test-wheel.sh installs the module as a user would) or not at all."""

import doctest
import importlib.util
import os
import re
import shlex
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


def fenced_blocks(page):
    """(line, language, body) for every fenced block of a page."""
    with open(os.path.join(ROOT, page), encoding="utf-8") as f:
        text = f.read()
    return [(text.count("\n", 0, m.start()) + 1, m.group(1), m.group(2)) for m in FENCE.finditer(text)]


CONSOLE = [(page, line, body) for page in PAGES for line, language, body in fenced_blocks(page) if language == "console"]


def test_blocks_are_found():
    assert "docs/drop-in.md" in PAGES and "docs/garch.md" in PAGES
    for page in ("README.md", "docs/drop-in.md"):
        shown = [s for p, _, _, s in BLOCKS if p == page]
        assert shown and any(s is not None for s in shown), f"no block of {page} shows its output"
    assert any(page == "docs/garch.md" for page, _, _ in CONSOLE)


@pytest.mark.parametrize("page", PAGES)
def test_every_block_is_one_the_suite_reads(page):
    """No block is left unchecked by being of a kind nobody reads: a block
    with no language, or one this module does not know, would be."""
    blocks = fenced_blocks(page)
    for line, language, _ in blocks:
        assert language in ("python", "text", "console", "bash"), f"{page} line {line}: ```{language}"
    for (line, language, _), before in zip(blocks, [None] + blocks[:-1]):
        if language == "text":
            assert before is not None and before[1] == "python", f"{page} line {line}: output of no python block"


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


@pytest.mark.parametrize("body", [body for _, _, body in CONSOLE], ids=[f"{page} line {line}" for page, line, _ in CONSOLE])
def test_console_block_prints_what_it_shows(body):
    command, _, shown = body.partition("\n")
    assert command.startswith("$ "), command
    argv = shlex.split(command[2:])
    # The repository's Python is the one running the tests (in the tree or,
    # for the wheel, a fresh environment of its own).
    assert argv[0] == ".venv/bin/python", argv
    child = subprocess.run([sys.executable, *argv[1:]], cwd=ROOT, capture_output=True, text=True, timeout=600,
                           env=dict(os.environ, PYTHONUNBUFFERED="1"))
    assert child.returncode == 0, child.stderr
    strip = lambda text: "\n".join(line.rstrip() for line in text.splitlines()) + "\n"
    checker = doctest.OutputChecker()
    if not checker.check_output(strip(shown), strip(child.stdout), doctest.ELLIPSIS):
        pytest.fail(checker.output_difference(doctest.Example("", strip(shown)), strip(child.stdout), doctest.ELLIPSIS),
                    pytrace=False)


INSTALL = """python3.13 -m venv ~/qel-env
~/qel-env/bin/pip install .
~/qel-env/bin/python -c "import qel; print(qel.QEL().cdf([0.0]))"
"""
DASK = ".venv/bin/python examples/dask_map.py 1e9 --scheduler tcp://scheduler-host:8786\n"


def without_comments(body):
    return "".join(re.sub(r"\s+#.*$", "", line).rstrip() + "\n" for line in body.splitlines())


BASH = [(page, line, without_comments(body)) for page in PAGES for line, language, body in fenced_blocks(page)
        if language == "bash"]


def test_every_bash_block_is_one_the_suite_runs():
    assert BASH
    for page, line, body in BASH:
        assert body in (INSTALL, DASK), f"{page} line {line}: a ```bash block no test runs:\n{body}"


@pytest.mark.slow
def test_the_install_block_installs_from_the_clone(tmp_path):
    """The README's and docs/install.md's three lines, as a user runs them
    in a clone: a fresh environment, pip building the module from the
    source tree in an isolated build environment, then the import."""
    if not os.path.exists(os.path.join(ROOT, "CMakeLists.txt")):
        pytest.skip("no source tree here (the wheel's test stage)")
    if "libasan" in os.environ.get("LD_PRELOAD", ""):
        pytest.skip("a build under a preloaded sanitizer runtime tests the compiler, not the module")
    script = INSTALL.replace("python3.13", sys.executable).replace("~/qel-env", str(tmp_path / "qel-env"))
    env = {k: v for k, v in os.environ.items() if not k.startswith(("VIRTUAL_ENV", "PYTHONPATH"))}
    child = subprocess.run(["bash", "-euo", "pipefail", "-c", script], cwd=ROOT, capture_output=True, text=True,
                           env=env, timeout=1800)
    assert child.returncode == 0, child.stderr[-4000:]
    # The same doubles as the build under test gives.
    import qel

    default = qel.QEL()
    expected = str(default.cdf([0.0]))
    lines = child.stdout.splitlines()
    assert lines[-2].startswith("QEL is using: ") and lines[-1] == expected, (child.stdout, expected)


def test_the_dask_block_maps_on_an_existing_cluster():
    """The command that points the example at a scheduler, given a local
    one's address (and fewer draws than a real cluster would take)."""
    pytest.importorskip("dask.array")
    distributed = pytest.importorskip("distributed")
    # The dashboard on a free port: 8787, the default, may be taken by another test run.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  env={"OMP_NUM_THREADS": "1"}) as cluster:
        argv = shlex.split(DASK.replace("tcp://scheduler-host:8786", cluster.scheduler_address).replace("1e9", "2e6"))
        assert argv[0] == ".venv/bin/python"
        child = subprocess.run([sys.executable, *argv[1:]], cwd=ROOT, capture_output=True, text=True, timeout=600)
    assert child.returncode == 0, child.stderr
    assert f"cluster at {cluster.scheduler_address}" in child.stdout, child.stdout
