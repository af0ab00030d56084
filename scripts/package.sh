#!/usr/bin/env bash
# Builds the Debian packages from one Release build: kavu (the desktop
# program, its menu entry and icon) and kavu-backup-server. Their library
# dependencies are read from what the programs link (dpkg-shlibdeps).
#
#   bash scripts/package.sh [BUILD_DIR]      (default: build-package)
#
# The packages land in BUILD_DIR as kavu_<version>-1_<arch>.deb and
# kavu-backup-server_<version>-1_<arch>.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-package}

bash scripts/install-deps.sh
if ! dpkg-query -W -f='${Status}' dpkg-dev 2>/dev/null | grep -q "install ok installed"; then
  sudo_cmd=(); [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 \
    install -y --no-install-recommends dpkg-dev
fi
nice cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVU_BUILD_TESTS=OFF >/dev/null
nice cmake --build "$BUILD_DIR" --target kavu kavu-backup-server kavu_icons
rm -f "$BUILD_DIR"/kavu_*.deb "$BUILD_DIR"/kavu-backup-server_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
ls -1 "$BUILD_DIR"/kavu_*.deb "$BUILD_DIR"/kavu-backup-server_*.deb
