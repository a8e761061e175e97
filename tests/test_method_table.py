"""The one method table: QEL's element-wise methods, the drop-in's rows and
the stubs' signatures all come from src/methods/method_table.hpp."""

import importlib.util
import pathlib

import pytest

import qel

ROOT = pathlib.Path(__file__).resolve().parent.parent
TOOL = ROOT / "tools" / "stubs.py"

# The table and the tool are sources: a run against an installed wheel has
# the tests alone, and the checkout's run covers these.
pytestmark = pytest.mark.skipif(not TOOL.exists(), reason="the source tree is not beside the tests")


def load_stubs_tool():
    found = importlib.util.spec_from_file_location("stubs_tool", TOOL)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


STUBS = load_stubs_tool() if TOOL.exists() else None
ROWS = STUBS.rows() if STUBS else []
ARRAY = "numpy.ndarray[numpy.float64]"


@pytest.mark.parametrize("target", range(3), ids=["stubs", "family", "frozen"])
def test_committed_signatures_are_what_the_table_generates(target):
    path, indent, lines = STUBS.TARGETS[target]
    current = path.read_text()
    assert STUBS.with_generated(current, ROWS, indent, lines) == current, "run python tools/stubs.py"


def test_the_generator_follows_the_table():
    """A row added to the table appears in each generated block, with its
    frame's signature; one without a frame of its own does not."""
    extra = [STUBS.Row("upper_tail", "x", "shaped", "method", "tail", "sf_at"),
             STUBS.Row("hidden", "none", "absent", "internal", "none", "none")]
    block = STUBS.render(ROWS + extra)
    assert "    def upper_tail(self, x: _Scalar) -> numpy.float64: ..." in block
    assert "    def upper_tail(self, x: _ArrayLike) -> _Array: ..." in block
    assert "hidden" not in block
    assert block.index("def qel_values_from_normal_values") < block.index("def logpdf")
    for _, indent, lines in STUBS.TARGETS[1:]:
        block = STUBS.render(ROWS + extra, indent, lines)
        assert f"{indent}upper_tail: " in block and "hidden" not in block
        assert "qel_values_from_normal_values" not in block  # QEL's alone


def test_the_rows_read_are_the_ones_compiled():
    """The rows the stub tool reads are those the module was built from:
    each of QEL's rows is a method with its frame's signature, in the
    table's order within its frame, and the drop-in's rows are what the
    module exports to qel_scipy."""
    names = [row.name for row in ROWS]
    assert len(names) == len(set(names)) and len(ROWS) >= 18
    members = [name for name in vars(qel.QEL) if not name.startswith("_")]
    originals = [row for row in ROWS if row.on_qel == "original"]
    assert [row.name for row in originals] == members[: len(originals)]
    for row in ROWS:
        if row.on_qel == "original":
            first = getattr(qel.QEL, row.name).__doc__.splitlines()[0]
            assert first == f"{row.name}(self: qel.QEL, arg0: {ARRAY}) -> {ARRAY}"
        elif row.on_qel == "shaped":
            first = getattr(qel.QEL, row.name).__doc__.splitlines()[0]
            assert first == f"{row.name}(self: qel.QEL, {row.argument}: object) -> object"
        else:
            assert row.on_qel == "absent"
    kinds = {"x": "x", "q": "q", "none": "statistic"}
    exported = [(row.name, "internal" if row.drop_in == "internal" else kinds[row.argument])
                for row in ROWS if row.drop_in != "absent"]
    assert [(name, argument) for name, argument, _ in qel.QEL._methods()] == exported


@pytest.mark.parametrize("row", [row for row in ROWS if row.on_qel != "absent"], ids=lambda row: row.name)
def test_each_method_of_qel_has_a_path_and_a_kernel(row):
    """Every method of QEL's frame names how the record evaluates it and,
    but for the map, the kernel of one value whose doubles it gives."""
    assert row.path in ("density", "tail", "quantile", "each", "map")
    assert (row.kernel == "none") == (row.path == "map")
