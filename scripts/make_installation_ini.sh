#!/bin/sh
# Creates Installation.ini in the given folder when it is missing: owner-only,
# with a fresh random encryption key. An existing file is left alone, so the
# stored passwords stay readable.
set -eu
folder=${1:?usage: make_installation_ini.sh <program folder>}
file="$folder/Installation.ini"
[ -e "$file" ] && exit 0
mkdir -p "$folder"
umask 077
key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n' | tr a-f A-F)
[ ${#key} -eq 64 ] || { echo "no random key could be made" >&2; exit 1; }
tmp=$(mktemp "$folder/.Installation.ini.XXXXXX")
printf '[Security]\r\nKey=%s\r\nDefaultPassword=admin\r\n' "$key" > "$tmp"
chmod 600 "$tmp"
mv "$tmp" "$file"
echo "Created $file (mode 0600, fresh key)"
