#!/usr/bin/env bash
# Sets everything up (see setup.sh) and runs the benchmark against scipy.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh"
exec "$root/.venv/bin/python" "$root/bench/run.py" "$@"
