#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Runs as root (or through sudo when it is available).
# Usage: scripts/install-deps.sh [package...]
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libqt6sql6-sqlite qt6-base-dev-tools
  qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0
  libargon2-dev libsqlite3-dev sqlite3
  libcpp-httplib-dev nlohmann-json3-dev zlib1g-dev libpq-dev postgresql libssl-dev openssl
  poppler-utils xvfb xauth dbus gnome-keyring fonts-dejavu-core
)
# Package names given as arguments are installed instead (the fuzz targets'
# compiler, say), the same way.
if [ "$#" -gt 0 ]; then PACKAGES=("$@"); fi

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get -o DPkg::Lock::Timeout=600 update
  $SUDO apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
