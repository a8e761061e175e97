#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the test suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh" --test-hooks
cd "$root"
exec "$root/.venv/bin/python" -m pytest "$@"
