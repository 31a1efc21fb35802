#!/usr/bin/env bash
# delivered_set_test.sh <cmake> <build folder> <delivered folder> <documents source>
# An installed tree holds exactly the delivered set and its Installation.ini
# (readable by every user of the installation), and its program finds its
# libraries; the build's delivered
# folder holds the same set, beside what the program writes when run there
# (its settings files and Logs/).
set -euo pipefail
cmake=$1 build=$2 delivered=$3 documents=$4

expected=$(
  printf '%s\n' Torquelle B8x00Registers.so Kolbrand.so Registers/B8x00_FR3005.so Registers/B8x00_FR3000.so
  (cd "$documents" && find . -name '*.rtf' | sed 's|^\./|Documents/|')
)
tree() { (cd "$1" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }
fail=0
differs() {  # <what> <expected> <actual>
  if ! diff -u --label expected --label "$1" <(LC_ALL=C sort <<< "$2") <(printf '%s\n' "$3"); then
    fail=1
  fi
}

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
if ! out=$("$cmake" --install "$build" --prefix "$prefix" 2>&1); then
  echo "$out"
  exit 1
fi
differs "installed tree" "$expected"$'\n'Installation.ini "$(tree "$prefix")"
[ "$(stat -c %a "$prefix/Installation.ini")" = 644 ] || { echo "Installation.ini is not 0644"; fail=1; }
[ -x "$prefix/Torquelle" ] || { echo "Torquelle is not executable"; fail=1; }
if LD_LIBRARY_PATH='' ldd "$prefix/Torquelle" | grep 'not found'; then
  echo "the installed program does not find its libraries"
  fail=1
fi
differs "$delivered" "$expected" "$(tree "$delivered" | grep -Ev '^[^/]*\.ini$|^Logs/' || true)"
exit "$fail"
