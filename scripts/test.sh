#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite (benchmarks excluded); with
# --sanitize, the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
case "${1:-}" in
  "") ;;
  --sanitize)
    build=build-sanitize
    # Any finding ends the process that made it, so its test fails; leaks
    # too, but for those of the system libraries below Qt.
    export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0
    export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan_suppressions.txt:print_suppressions=0
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac
scripts/setup.sh "$@"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "$(nproc)" -LE bench --timeout 300
