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
scripts/make_installation_ini.sh "$demo"
echo "== Torquelle batch run =="
set +e
"$demo/Torquelle" -m:7200 -f:"$PWD/README.md"
rc=$?
set -e
echo "== exit code: $rc =="
