#!/usr/bin/env bash
# Sets everything up (see setup.sh; the benchmark needs SciPy, a test
# requirement) and runs the benchmark against scipy.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh" --tests
exec "$root/.venv/bin/python" "$root/bench/run.py" "$@"
