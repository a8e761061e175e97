#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the test suite, less the tests
# marked slow (the whole-range fuzz, the dense scans, the long draws), which
# CI runs (.ci/run); `bash tools/test.sh -m slow` runs them alone, and
# `bash tools/test.sh -m ""` everything. The tests run on parallel workers,
# those marked serial after them on their own (tools/pytest-split.sh; `-n 0`
# runs everything in one process). Other arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh" --tests
cd "$root"
exec bash "$root/tools/pytest-split.sh" --marks "not slow" "$root/.venv/bin/python" -- "$@"
