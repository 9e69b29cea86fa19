#!/usr/bin/env bash
# Runs the whole CTest suite of a build folder inside the test environment.
# Extra arguments go to ctest (for example -LE gl or -L model).
set -euo pipefail
build=${1:-build}; shift || true
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$build" && pwd)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/../tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:suppressions=$here/../tests/ubsan.supp}"
exec "$here/with-test-env.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
