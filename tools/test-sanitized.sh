#!/usr/bin/env bash
# Sets everything up with the extension built under AddressSanitizer and
# UndefinedBehaviorSanitizer (see setup.sh --sanitize: its own build folder
# and .venv-sanitize) and runs the whole test suite against it
# (tools/pytest-split.sh: parallel workers, then the tests marked serial).
# The interpreter itself is not instrumented, so the sanitizer runtime is
# preloaded into it. Leaks are not checked here: the interpreter keeps much
# of its own memory until exit by design. Extra arguments go to pytest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh" --sanitize
cd "$root"
asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
# A refused allocation returns NULL, as it does without the sanitizer, so
# that NumPy reports an impossible array size as MemoryError.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
# Preloaded into Python (and the processes it starts), not into this shell.
python=(env "LD_PRELOAD=$asan:$ubsan${LD_PRELOAD:+:$LD_PRELOAD}" "$root/.venv-sanitize/bin/python")
exec bash "$root/tools/pytest-split.sh" "${python[@]}" -- "$@"
