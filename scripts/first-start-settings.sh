#!/usr/bin/env bash
# On the first start of a machine, stands in for the installer: writes the
# installation settings with two random first passwords and prints them once.
# The application stores their hashes and removes them from the file.
set -euo pipefail

config_home="${XDG_CONFIG_HOME:-$HOME/.config}"
settings="$config_home/KAVU/kavu_scheme/installation.conf"
if command -v xdg-user-dir >/dev/null 2>&1; then
  documents="$(xdg-user-dir DOCUMENTS)"
else
  documents="$HOME/Documents"
fi
database="$documents/kavu_scheme/kavu.db"

if [ -e "$database" ] || [ -e "$settings" ]; then
  exit 0
fi

admin_pw="$(head -c 12 /dev/urandom | base64)"
officer_pw="$(head -c 12 /dev/urandom | base64)"
mkdir -p "$(dirname "$settings")"
( umask 077
  printf 'initialAdminPassword=%s\ninitialOfficerPassword=%s\n' "$admin_pw" "$officer_pw" > "$settings" )

cat <<MSG
First start: the two first accounts get these passwords. They are shown once
and not kept in plain text; write them down and change them after signing in.
  admin    $admin_pw
  officer  $officer_pw
MSG
