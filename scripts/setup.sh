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
  # The FTP benchmark starts its own vsftpd on a loopback port: the package
  # must not leave a system service behind on port 21. Service starts are
  # held off during the install unless a policy already holds them.
  policy=/usr/sbin/policy-rc.d own_policy=""
  if [[ " ${missing[*]} " == *" vsftpd "* && ! -e $policy ]]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee "$policy" >/dev/null
    $SUDO chmod 755 "$policy"
    own_policy=1
  fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}" || {
    [ -n "$own_policy" ] && $SUDO rm -f "$policy"; exit 1; }
  [ -n "$own_policy" ] && $SUDO rm -f "$policy"
  if [[ " ${missing[*]} " == *" vsftpd "* ]]; then
    if [ -d /run/systemd/system ]; then
      $SUDO systemctl disable --now vsftpd >/dev/null 2>&1 || true
    else
      $SUDO service vsftpd stop >/dev/null 2>&1 || true
      $SUDO update-rc.d vsftpd disable >/dev/null 2>&1 || true
    fi
  fi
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
