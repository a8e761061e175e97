#!/usr/bin/env bash
# Sets everything up with the extension built under AddressSanitizer and
# UndefinedBehaviorSanitizer (see setup.sh --sanitize) and runs the test
# suite against it.  The interpreter itself is not instrumented, so the
# sanitizer runtime is preloaded. Leaks are not checked here: the interpreter
# keeps much of its own memory until exit by design.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh" --sanitize
cd "$root"
asan=$(g++ -print-file-name=libasan.so)
ubsan=$(g++ -print-file-name=libubsan.so)
export LD_PRELOAD="$asan:$ubsan${LD_PRELOAD:+:$LD_PRELOAD}"
# A refused allocation returns NULL, as it does without the sanitizer, so
# that NumPy reports an impossible array size as MemoryError.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:allocator_may_return_null=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
exec "$root/.venv/bin/python" -m pytest "$@"
