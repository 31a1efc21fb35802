#!/usr/bin/env bash
# Sets up, builds and runs the main job: a batch flash of a small generated
# USB image set onto the simulated debug adapter, printing the results log,
# the exit code and what the adapter saw.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
demo=build/demo
rm -rf "$demo"
mkdir -p "$demo"
cp -a build/bin/. "$demo/"
rm -f "$demo"/*.ini
scripts/make_installation_ini.sh "$demo"
printf '[USB]\r\nAdapterLibrary=%s\r\n' "$PWD/build/simulators/UsbAdapterSim.so" >> "$demo/Installation.ini"

# Three HEX parts of 2 KiB each, and the image they make together.
first=$(build/tools/make_hex_set "$PWD/$demo/images" B7200_DEMO 3 2048)
printf '[Target]\r\nFlash=%s\r\nFlashSize=65536\r\nTrace=%s\r\n' \
  "$PWD/$demo/target_flash.bin" "$PWD/$demo/adapter_trace.txt" > "$demo/adapter_scenario.ini"
export TQ_USB_ADAPTER_SCENARIO="$PWD/$demo/adapter_scenario.ini"

echo "== Torquelle batch run: Brenvik 7200, $(basename "$first") =="
set +e
"$demo/Torquelle" -m:7200 -f:"$first"
rc=$?
set -e
echo "== exit code: $rc =="
echo "== calls the simulated adapter received =="
cat "$demo/adapter_trace.txt" 2>/dev/null || echo "(none)"
if [ -f "$demo/target_flash.bin" ] &&
   cmp -s -n 6144 "$demo/target_flash.bin" "$demo/images/B7200_DEMO.bin"; then
  echo "== target flash holds the image set =="
else
  echo "== target flash does not hold the image set =="
fi
