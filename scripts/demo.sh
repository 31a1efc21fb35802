#!/usr/bin/env bash
# Sets up, builds and runs the main job:
#   scripts/demo.sh       a Brenvik 8600 on firmware 3.000 gets a 3.005 boot
#                         image over FTP, its configuration converted to 3.005
#                         and restored with it; the instrument resets and the
#                         program verifies the new version. The instrument is
#                         the bundled FTP simulator on 127.0.0.1.
#   scripts/demo.sh usb   a three-part HEX set onto the simulated USB adapter.
# Each prints the results log, the exit code and what the simulator saw, and
# exits non-zero when the job was not done.
# TQ_DEMO_SKIP_SETUP=1 skips the set-up and build; TQ_BUILD_DIR names the
# build folder (build) and TQ_DEMO_DIR the demo's own folder (<build>/demo).
set -euo pipefail
cd "$(dirname "$0")/.."
road=${1:-ftp}
case "$road" in
  ftp | usb) ;;
  *) echo "usage: scripts/demo.sh [usb]" >&2; exit 2 ;;
esac
[ -n "${TQ_DEMO_SKIP_SETUP:-}" ] || scripts/setup.sh
build=$(realpath "${TQ_BUILD_DIR:-build}")
demo=${TQ_DEMO_DIR:-$build/demo}
marker=.torquelle-demo

# A private delivered folder with its own settings, so the user's are never
# touched. Only a folder an earlier demo made is cleared.
if [ -e "$demo" ] && [ ! -e "$demo/$marker" ] && [ -n "$(ls -A "$demo")" ]; then
  echo "$demo is not a demo folder; not clearing it" >&2
  exit 2
fi
rm -rf "$demo"
mkdir -p "$demo"
demo=$(realpath "$demo")
touch "$demo/$marker"
cp -a "$build/bin/." "$demo/"
rm -rf "$demo"/*.ini "$demo/Logs"
scripts/make_installation_ini.sh "$demo" > /dev/null

usb_demo() {
  printf '[USB]\r\nAdapterLibrary=%s\r\n' "$build/simulators/UsbAdapterSim.so" >> "$demo/Installation.ini"
  # Three HEX parts of 2 KiB each, and the image they make together.
  local first rc
  first=$("$build/tools/make_hex_set" "$demo/images" B7200_DEMO 3 2048)
  printf '[Target]\r\nFlash=%s\r\nFlashSize=65536\r\nTrace=%s\r\n' \
    "$demo/target_flash.bin" "$demo/adapter_trace.txt" > "$demo/adapter_scenario.ini"
  export TQ_USB_ADAPTER_SCENARIO="$demo/adapter_scenario.ini"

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
    [ "$rc" -ne 0 ] || rc=1
  fi
  return "$rc"
}

instrument_pid=
stop_instrument() {
  [ -n "$instrument_pid" ] || return 0
  kill "$instrument_pid" 2>/dev/null || true
  wait "$instrument_pid" 2>/dev/null || true
  instrument_pid=
}

ftp_demo() {
  # The instrument's waits and the program's, shortened.
  printf '[FTP]\r\nIdleTimeoutMs=3000\r\nShortIdleTimeoutMs=3000\r\nErasePollMs=20\r\nResetStepMs=100\r\nEndOfRunPauseMs=0\r\n' \
    >> "$demo/Installation.ini"
  (umask 077 && printf '[Default]\r\nB8x00ResetTimeout=8\r\n' > "$demo/Torquelle.ini")

  # The instrument: firmware 3.000, a 3.000 configuration, and the files an
  # earlier flash left behind.
  local instrument=$demo/instrument source=$demo/B8600_Config_3000.brf image=$demo/B8600_3005.bin
  mkdir -p "$instrument/bin" "$instrument/config" "$demo/tmp"
  /usr/bin/python3 tools/config_sample/make_configuration.py --tables "$build/generated/register_tables/3000" \
    --layout 3000 --seed 11 --out "$source"
  cp "$source" "$instrument/config/B8600_Config_Current.brf"
  printf earlier > "$instrument/bin/BootImage.bin"
  printf earlier > "$instrument/config/B8600_Config_Upload.brf"
  # A 3.005 boot image: the version is the float at bytes 4-7.
  /usr/bin/python3 -c 'import struct, sys; open(sys.argv[1], "wb").write(b"\x5a" * 4 + struct.pack("<f", 3.005) + b"\x5a" * 56)' "$image"

  trap stop_instrument EXIT
  trap 'exit 130' INT TERM
  # The output file exists before the simulator starts, so the wait below
  # reads it from the first moment; only a whole "PORT <n>" line counts.
  : > "$demo/instrument.out"
  /usr/bin/python3 simulators/ftp_instrument/ftp_instrument.py --root "$instrument" --trace "$demo/trace.log" \
    --password pw --firmware 3.000 --reset-seconds 0.3 > "$demo/instrument.out" 2> "$demo/instrument.err" &
  instrument_pid=$!
  local port="" line deadline=$((SECONDS + 60))
  while [ -z "$port" ] && [ "$SECONDS" -lt "$deadline" ]; do
    # read fails on a last line without its line end: one still being written.
    while IFS= read -r line; do
      if [[ $line =~ ^PORT\ ([0-9]+)$ ]]; then
        port=${BASH_REMATCH[1]}
        break
      fi
    done < "$demo/instrument.out"
    [ -n "$port" ] && break
    kill -0 "$instrument_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$port" ]; then
    echo "the FTP instrument simulator did not start:" >&2
    cat "$demo/instrument.err" >&2
    return 1
  fi

  echo "== Torquelle batch run: Brenvik 8600 at 127.0.0.1:$port (firmware 3.000), $(basename "$image") =="
  local rc
  set +e
  (cd "$demo" && QT_QPA_PLATFORM=offscreen TMPDIR="$demo/tmp" \
     ./Torquelle -m:8600 -i:127.0.0.1 -s:"$port" -p:pw -f:"$image")
  rc=$?
  set -e
  echo "== exit code: $rc =="
  stop_instrument

  echo "== files the instrument received, in order =="
  sed -n 's/^RECV \([^ ]*\) \([0-9]*\)$/  \1 (\2 bytes)/p' "$demo/trace.log"
  echo "== update flags it set =="
  local flags
  flags=$(sed -n 's/^FLAGS //p' "$demo/trace.log" | tail -n 1)
  echo "  ${flags:+UpdateFlags_}${flags:-(none)}"
  echo "== firmware it restarted on =="
  local firmware
  firmware=$(sed -n 's/^RESET //p' "$demo/trace.log" | tail -n 1)
  echo "  ${firmware:-(no reset)}"
  echo "== the configuration it now holds (config/B8600_Config_Upload.brf) =="
  local check=0
  "$build/tools/check_configuration" "$demo/Registers" "$source" 3000 \
    "$instrument/config/B8600_Config_Upload.brf" 3005 | sed 's/^/  /' || check=1
  [ "$rc" -ne 0 ] && return "$rc"
  [ "$firmware" = "3.005" ] && [ -n "$flags" ] && [ "$check" -eq 0 ]
}

"${road}_demo"
