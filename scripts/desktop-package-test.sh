#!/usr/bin/env bash
# Builds the kavu desktop package and tries it in a fresh Debian 12 root made
# with debootstrap: installed with apt-get, which fetches its dependencies
# from the archive; every library found; `kavu --version`; the menu entry and
# the icons in place; and a first start, offscreen as a new user, far enough
# to print the first passwords and write its database. It takes minutes and
# needs root and the network; it is not part of the test suite.
#
#   sudo bash scripts/desktop-package-test.sh [BUILD_DIR]   (default: build-package)
#
# KAVU_DEBIAN_MIRROR picks the mirror; KAVU_KEEP_ROOT=1 leaves the root behind;
# KAVU_DEB=path tries that package instead of building one.
set -euo pipefail

cd "$(dirname "$0")/.."
BUILD_DIR=${1:-build-package}
MIRROR=${KAVU_DEBIAN_MIRROR:-http://deb.debian.org/debian}

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap, chroot and mount need it)"

step "tools"
for p in debootstrap; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "$p"
done

step "package"
if [ -n "${KAVU_DEB:-}" ]; then
  DEB=$KAVU_DEB
else
  bash scripts/package.sh "$BUILD_DIR"
  DEB=$(ls "$BUILD_DIR"/kavu_*.deb)
fi
dpkg-deb --info "$DEB"

step "fresh Debian 12 root"
ROOT=$(mktemp -d /var/tmp/kavu-desktop-test.XXXXXX)
chmod 0755 "$ROOT"
cleanup() {
  for m in dev/pts dev proc; do
    mountpoint -q "$ROOT/$m" && umount -l "$ROOT/$m"
  done
  if [ "${KAVU_KEEP_ROOT:-0}" = 1 ]; then echo "root kept in $ROOT"; else rm -rf "$ROOT"; fi
}
trap cleanup EXIT
debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR" >"$ROOT.debootstrap.log" 2>&1 ||
  { tail -20 "$ROOT.debootstrap.log"; fail "debootstrap"; }
rm -f "$ROOT.debootstrap.log"
cat >"$ROOT/etc/apt/sources.list" <<EOF
deb $MIRROR bookworm main
deb $MIRROR bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
mount -t proc proc "$ROOT/proc"
mount --bind /dev "$ROOT/dev"
mount --bind /dev/pts "$ROOT/dev/pts"
in_root() { chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null

step "install"
cp "$DEB" "$ROOT/tmp/"
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  "/tmp/$(basename "$DEB")" >/dev/null || fail "apt-get install"

step "checks after install"
if in_root ldd /usr/bin/kavu | grep "not found"; then fail "a library of kavu is missing"; fi
version=$(in_root kavu --version) || fail "kavu --version"
[ "$version" = "kavu $(dpkg-deb -f "$DEB" Version | cut -d- -f1)" ] || fail "kavu --version said: $version"
echo "$version"
[ -f "$ROOT/usr/share/applications/kavu.desktop" ] || fail "no menu entry"
grep -qx "Exec=kavu" "$ROOT/usr/share/applications/kavu.desktop" || fail "the menu entry does not run kavu"
for size in 16 24 32 48 64 128 256; do
  [ -s "$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/kavu.png" ] || fail "no ${size}px icon"
done
[ -s "$ROOT/usr/share/icons/hicolor/scalable/apps/kavu.svg" ] || fail "no scalable icon"

step "first start of a new user"
in_root useradd --create-home office
# Offscreen: the root has no display. The first start writes the first
# passwords, prints them and creates the database; then it is stopped.
in_root runuser -u office -- env HOME=/home/office QT_QPA_PLATFORM=offscreen \
  timeout 30 kavu >"$ROOT/tmp/first-start.txt" 2>&1 || true
cat "$ROOT/tmp/first-start.txt"
grep -q "^  officer  " "$ROOT/tmp/first-start.txt" || fail "the first start printed no passwords"
[ -s "$ROOT/home/office/Documents/kavu_scheme/kavu.db" ] || fail "no database was written"
settings="$ROOT/home/office/.config/KAVU/kavu_scheme/installation.conf"
[ "$(stat -c '%a' "$settings")" = 600 ] || fail "the installation settings are readable by others"
echo "PASSED"
