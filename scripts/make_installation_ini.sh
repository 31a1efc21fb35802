#!/bin/sh
# Creates Installation.ini in the given folder when it is missing, with a
# fresh random encryption key. An existing file is left alone, so the stored
# passwords stay readable.
#   make_installation_ini.sh [--shared] <program folder>
# Without --shared the file is owner-only (0600): a program folder of one
# user. With --shared (an installation for every user of the machine, as
# `cmake --install` makes) it is readable by all (0644): every user's run must
# read it, and its key only guards the password kept in each user's own
# owner-only settings file.
set -eu
mode=600
if [ "${1:-}" = --shared ]; then
  mode=644
  shift
fi
folder=${1:?usage: make_installation_ini.sh [--shared] <program folder>}
file="$folder/Installation.ini"
[ -e "$file" ] && exit 0
mkdir -p "$folder"
umask 077
key=$(od -An -tx1 -N32 /dev/urandom | tr -d ' \n' | tr a-f A-F)
[ ${#key} -eq 64 ] || { echo "no random key could be made" >&2; exit 1; }
tmp=$(mktemp "$folder/.Installation.ini.XXXXXX")
printf '[Security]\r\nKey=%s\r\nDefaultPassword=admin\r\n' "$key" > "$tmp"
chmod "$mode" "$tmp"
mv "$tmp" "$file"
echo "Created $file (mode 0$mode, fresh key)"
