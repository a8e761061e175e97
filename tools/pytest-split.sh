#!/usr/bin/env bash
# Runs pytest twice: the tests that may share the machine on parallel
# workers (pytest-xdist), then the tests marked serial (interruption,
# thread counts, timings) alone, one after the other, so that nothing else
# of the suite runs beside them. Used by test.sh, test-sanitized.sh and
# test-wheel.sh.
#
#   tools/pytest-split.sh [--marks EXPR] COMMAND... -- [PYTEST ARGS...]
#
# COMMAND is what runs Python (for example .venv/bin/python, or a prefix
# that switches user first); `-m pytest` is added. --marks gives the marker
# expression used where the pytest arguments have no -m of their own
# (default: everything). A -m in the arguments selects within both parts,
# and -n/--numprocesses sets the number of workers of the first part
# (default: the processors this process may run on; QEL_TEST_WORKERS
# overrides it; 0 or 1 runs the first part in one process too).
#
# The exit status is pytest's: the first part's if it failed, else the
# second's. A part that selects no tests (pytest's status 5) counts as
# passed when the other ran some; an interrupted or unusable first part
# (status 2, 3 or 4) stops the run there.
set -uo pipefail

marks=""
if [ "${1:-}" = --marks ]; then
    marks=$2
    shift 2
fi
command=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    command+=("$1")
    shift
done
if [ $# -eq 0 ] || [ ${#command[@]} -eq 0 ]; then
    echo "pytest-split.sh: usage: pytest-split.sh [--marks EXPR] COMMAND... -- [PYTEST ARGS...]" >&2
    exit 2
fi
shift

workers=${QEL_TEST_WORKERS:-$(nproc)}
args=()
while [ $# -gt 0 ]; do
    case "$1" in
        -m) marks=$2; shift 2 ;;
        -m*) marks=${1#-m}; shift ;;
        -n|--numprocesses) workers=$2; shift 2 ;;
        --numprocesses=*) workers=${1#--numprocesses=}; shift ;;
        -n*) workers=${1#-n}; shift ;;
        *) args+=("$1"); shift ;;
    esac
done

within() { if [ -n "$marks" ]; then printf '(%s) and %s' "$marks" "$1"; else printf '%s' "$1"; fi; }

parallel=()
if [ "$workers" != 0 ] && [ "$workers" != 1 ]; then
    # worksteal: a worker that runs dry takes queued tests from the others,
    # so one module of long tests does not keep the rest waiting.
    parallel=(-n "$workers" --dist worksteal)
fi

printf '== tests that may run side by side (%s worker(s))\n' "${workers}" >&2
"${command[@]}" -m pytest -m "$(within 'not serial')" "${parallel[@]}" "${args[@]}"
first=$?
case $first in
    2|3|4) exit $first ;;
esac

printf '== tests marked serial, one at a time\n' >&2
"${command[@]}" -m pytest -m "$(within serial)" "${args[@]}"
second=$?

if [ $first -ne 0 ] && [ $first -ne 5 ]; then
    exit $first
fi
if [ $second -ne 0 ] && [ $second -ne 5 ]; then
    exit $second
fi
if [ $first -eq 5 ] && [ $second -eq 5 ]; then
    exit 5
fi
exit 0
