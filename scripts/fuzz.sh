#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build-fuzz/ and
# runs each for a bounded time (TORQUELLE_FUZZ_SECONDS, 30 by default) under
# ASan + UBSan, as many at once as there are cores. Each starts from its seeds
# and its regression cases (tests/fuzz/corpus/<target>/, and for a target
# built per firmware version tests/fuzz/corpus/<target without the version>/,
# inputs that once got through or failed). Any finding fails
# the run; its input is left in build-fuzz/findings/<target>/ and belongs in
# that target's regression cases once the fault is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; the fuzz targets are not built"
  exit 0
fi
seconds=${TORQUELLE_FUZZ_SECONDS:-30}
jobs=${TORQUELLE_FUZZ_JOBS:-$(nproc)}
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTORQUELLE_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j "$jobs" --target fuzz_targets

root=$PWD
fuzz=$root/build-fuzz/tests/fuzz
rm -rf "$root/build-fuzz/findings" "$root/build-fuzz/fuzz-logs"
mkdir -p "$root/build-fuzz/fuzz-logs"
export ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QT_QPA_PLATFORM=offscreen
# The readers that take a path get each input as a file: keep those in
# memory, and gone when the run ends (a fuzzer's own exit leaves them).
scratch_parent=/tmp; [ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
TMPDIR=$(mktemp -d "$scratch_parent/tq-fuzz.XXXXXX")
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT

run_one() {
  local name=$1
  local work=$root/build-fuzz/fuzz-work/$name findings=$root/build-fuzz/findings/$name
  local log=$root/build-fuzz/fuzz-logs/$name.log
  mkdir -p "$work" "$findings"
  local corpora=("$work" "$fuzz/seeds/$name")
  [ -d "$root/tests/fuzz/corpus/$name" ] && corpora+=("$root/tests/fuzz/corpus/$name")
  # Targets built once per firmware version also share the cases of their family.
  local family=${name%_[0-9][0-9][0-9][0-9]}
  [ "$family" != "$name" ] && [ -d "$root/tests/fuzz/corpus/$family" ] && corpora+=("$root/tests/fuzz/corpus/$family")
  # Inputs as long as the largest a target reads: a serial image of all six
  # segments (790,528 bytes) behind its model byte.
  local options=()
  case $name in
    fuzz_serial_image) options=(-max_len=790529) ;;
  esac
  local rc=0
  "$fuzz/bin/$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    "${options[@]}" -artifact_prefix="$findings/" "${corpora[@]}" >"$log" 2>&1 || rc=$?
  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ "$rc" -eq 0 ] && [ -z "$(ls -A "$findings")" ]; then
    echo "fuzz: $name: ${runs:-0} executions in ${seconds} s (${rate:-0} a second), no finding"
  else
    echo "fuzz: $name: FINDING after ${runs:-?} executions (exit $rc), input in $findings, log $log"
    grep -m 5 -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | sed 's/^/fuzz:   /' || true
    return 1
  fi
}
export -f run_one
export root fuzz seconds

mapfile -t targets < <(find "$fuzz/bin" -maxdepth 1 -type f -name 'fuzz_*' -executable -printf '%f\n' | sort)
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} || status=1
if [ "$status" -eq 0 ]; then
  echo "fuzz: ${#targets[@]} targets, no finding"
else
  echo "fuzz: FAILED: a target found a fault"
fi
exit "$status"
