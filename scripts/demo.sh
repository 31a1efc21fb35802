#!/usr/bin/env bash
# Sets up, builds and runs the main job: a batch flash onto the bundled
# instrument simulator, printing the results log and the exit code.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
cp -a build/bin/. "$demo/"
rm -f "$demo"/*.ini
umask 077
printf '[Security]\r\nKey=%s\r\nDefaultPassword=admin\r\n' "$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n' | tr a-f A-F)" \
  > "$demo/Installation.ini"
echo "== Torquelle batch run =="
set +e
"$demo/Torquelle" -m:7200 -f:"$PWD/README.md"
rc=$?
set -e
echo "== exit code: $rc =="
