#!/usr/bin/env bash
# Installs what the build and the tests need (Debian, as root) and builds
# into build/, or with --sanitize into build-sanitize/ with AddressSanitizer
# and UndefinedBehaviorSanitizer. Safe to run again: it installs only what is
# missing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build; sanitize=OFF
case "${1:-}" in
  "") ;;
  --sanitize) build=build-sanitize; sanitize=ON ;;
  *) echo "usage: $0 [--sanitize]" >&2; exit 2 ;;
esac
mapfile -t pkgs < <(grep -v '^\s*#' scripts/packages.txt | sed '/^\s*$/d')
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
# A locale with a decimal comma, for the tests that version texts keep
# their point whatever the locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
werror=OFF; [ "${CI:-}" = "true" ] && werror=ON
launcher=(); command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORQUELLE_WERROR="$werror" \
  -DTORQUELLE_SANITIZE="$sanitize" "${launcher[@]}"
cmake --build "$build" -j "$(nproc)"
# The build folder is a delivered folder: give it its installation settings.
scripts/make_installation_ini.sh "$build/bin"
