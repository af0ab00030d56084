#!/usr/bin/env bash
# Builds the kavu-backup-server Debian package and tries it in a fresh Debian
# 12 root made with debootstrap: install (its Depends from the archive), the
# system user, the key file's mode and owner, the key kept out of the install
# output, the server started as its unit's ExecStart says under the
# kavu-backup user, a purge that keeps the store, and a new install that
# serves that store again. It takes minutes and needs root and the network;
# it is not part of the test suite.
#
#   sudo bash scripts/package-test.sh [BUILD_DIR]     (default: build-package)
#
# KAVU_DEBIAN_MIRROR picks the mirror; KAVU_KEEP_ROOT=1 leaves the root behind.
# The root has no systemd; what systemd would provide for the unit (the state
# and credentials folders, the expansion of ExecStart) is done here by hand.
set -euo pipefail

cd "$(dirname "$0")/.."
SOURCE_DIR=$(pwd)
BUILD_DIR=${1:-build-package}
MIRROR=${KAVU_DEBIAN_MIRROR:-http://deb.debian.org/debian}
UNIT=/usr/lib/systemd/system/kavu-backup-server.service
KEY_FILE=/etc/kavu-backup-server/api-key
DATA_DIR=/var/lib/kavu-backup-server

step() { printf '\n== %s\n' "$*"; }
fail() { printf 'FAILED: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "run as root (debootstrap, chroot and mount need it)"

step "tools"
bash scripts/install-deps.sh
tools=()
for p in debootstrap dpkg-dev file curl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || tools+=("$p")
done
if [ "${#tools[@]}" -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${tools[@]}"
fi

step "package"
nice cmake -S "$SOURCE_DIR" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKAVU_BUILD_DESKTOP=OFF -DKAVU_BUILD_TESTS=OFF >/dev/null
nice cmake --build "$BUILD_DIR" --target kavu-backup-server
rm -f "$BUILD_DIR"/kavu-backup-server_*.deb
(cd "$BUILD_DIR" && cpack -G DEB)
DEB=$(ls "$BUILD_DIR"/kavu-backup-server_*.deb)
dpkg-deb --info "$DEB"
dpkg-deb --contents "$DEB"

step "fresh Debian 12 root"
ROOT=$(mktemp -d /var/tmp/kavu-package-test.XXXXXX)
chmod 0755 "$ROOT"  # the root's / : mktemp makes it root-only
SERVER_PGID=""
cleanup() {
  if [ -n "$SERVER_PGID" ]; then kill -TERM -- "-$SERVER_PGID" 2>/dev/null || true; fi
  for m in dev/pts dev proc; do
    mountpoint -q "$ROOT/$m" && umount -l "$ROOT/$m"
  done
  if [ "${KAVU_KEEP_ROOT:-0}" = 1 ]; then echo "root kept in $ROOT"; else rm -rf "$ROOT"; fi
}
trap cleanup EXIT
debootstrap --variant=minbase bookworm "$ROOT" "$MIRROR" >"$ROOT.debootstrap.log" 2>&1 ||
  { tail -20 "$ROOT.debootstrap.log"; fail "debootstrap"; }
rm -f "$ROOT.debootstrap.log"
# As an installed Debian 12 has them: the point releases and security updates.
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
INSTALL_LOG=$(mktemp)
if ! in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  "/tmp/$(basename "$DEB")" 2>&1 | tee "$INSTALL_LOG"; then
  fail "apt-get install"
fi

step "checks after install"
in_root getent passwd kavu-backup >/dev/null || fail "no user kavu-backup"
uid=$(in_root id -u kavu-backup)
[ "$uid" -lt 1000 ] || fail "kavu-backup is not a system user (uid $uid)"
shell=$(in_root getent passwd kavu-backup | cut -d: -f7)
[ "$shell" = /usr/sbin/nologin ] || fail "kavu-backup has the shell $shell"
check_mode() {  # path, mode owner:group
  local got
  got=$(in_root stat -c '%a %U:%G' "$1")
  [ "$got" = "$2" ] || fail "$1 is $got, not $2"
  echo "$1: $got"
}
check_mode "$KEY_FILE" "640 root:kavu-backup"
check_mode /etc/kavu-backup-server "750 root:kavu-backup"
check_mode "$DATA_DIR" "750 kavu-backup:kavu-backup"
check_mode /usr/bin/kavu-backup-server "755 root:root"
check_mode "$UNIT" "644 root:root"
check_mode /etc/default/kavu-backup-server "644 root:root"
in_root runuser -u kavu-backup -- cat "$KEY_FILE" >/dev/null || fail "kavu-backup cannot read $KEY_FILE"
KEY=$(cat "$ROOT$KEY_FILE")
[[ "$KEY" =~ ^[0-9a-f]{64}$ ]] || fail "the key is not 64 hexadecimal digits"
grep -qF "$KEY" "$INSTALL_LOG" && fail "the key appears in the install output"
grep -qF "$KEY_FILE" "$INSTALL_LOG" || fail "the install output does not name $KEY_FILE"
in_root dpkg-query -W -f='${Conffiles}\n' kavu-backup-server | grep -q /etc/default/kavu-backup-server ||
  fail "/etc/default/kavu-backup-server is not a conffile"
if in_root ldd /usr/bin/kavu-backup-server | grep -q "not found"; then
  in_root ldd /usr/bin/kavu-backup-server
  fail "libraries missing: the Depends are incomplete"
fi
echo "user, modes, key and libraries as they should be"

# Runs the unit's ExecStart inside the root as the unit's user, with what
# systemd would provide: the unit's Environment= defaults, then the options
# file; STATE_DIRECTORY; and the credential copied into a folder of the
# service's own. ${NAME} stays one word and a lone $NAME splits, as in systemd.
PORT=""
SERVER_PID=""
free_port() {
  local p
  for _ in $(seq 1 50); do
    p=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return; fi
  done
  fail "no free port"
}
start_server() {
  PORT=$(free_port)
  sed -i "s/^KAVU_BACKUP_PORT=.*/KAVU_BACKUP_PORT=$PORT/" "$ROOT/etc/default/kavu-backup-server"
  cat >"$ROOT/tmp/run-unit.sh" <<'EOF'
set -eu
unit=/usr/lib/systemd/system/kavu-backup-server.service
setting() { sed -n "s/^$1=//p" "$unit"; }
[ "$(setting User)" = kavu-backup ] || { echo "unexpected User="; exit 1; }
umask "$(setting UMask)"
set -a
eval "$(setting Environment)"
. /etc/default/kavu-backup-server
set +a
STATE_DIRECTORY=/var/lib/$(setting StateDirectory)
credential=$(setting LoadCredential)
CREDENTIALS_DIRECTORY=$(mktemp -d /run/kavu-credentials.XXXXXX)
cp "${credential#*:}" "$CREDENTIALS_DIRECTORY/${credential%%:*}"
chown -R kavu-backup: "$CREDENTIALS_DIRECTORY"
chmod 0500 "$CREDENTIALS_DIRECTORY"
chmod 0400 "$CREDENTIALS_DIRECTORY/${credential%%:*}"
command=$(setting ExecStart | sed 's/\${\([A-Za-z_][A-Za-z0-9_]*\)}/"${\1}"/g')
eval "exec runuser -u kavu-backup -- $command"
EOF
  mkdir -p "$ROOT/run"
  setsid chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh /tmp/run-unit.sh >"$ROOT/tmp/server.out" 2>"$ROOT/tmp/server.err" &
  SERVER_PGID=$!
  for _ in $(seq 1 100); do
    grep -q "listening on 127.0.0.1:$PORT" "$ROOT/tmp/server.out" 2>/dev/null && break
    kill -0 "$SERVER_PGID" 2>/dev/null || { cat "$ROOT/tmp/server.err"; fail "the server ended at start"; }
    sleep 0.2
  done
  grep -q "listening on 127.0.0.1:$PORT" "$ROOT/tmp/server.out" ||
    { cat "$ROOT/tmp/server.err"; fail "the server does not listen on $PORT"; }
  # By number: the host's names for the root's ids differ.
  local uid
  SERVER_PID=$(pgrep -g "$SERVER_PGID" -x kavu-backup-ser | head -1)
  uid=$(ps -o uid= -p "$SERVER_PID" | tr -d ' ')
  [ "$uid" = "$(in_root id -u kavu-backup)" ] || fail "the server runs as uid $uid, not kavu-backup"
  echo "the server listens on 127.0.0.1:$PORT as kavu-backup (uid $uid)"
}
# SIGTERM to the server alone, as systemd sends it; runuser passes its exit code on.
stop_server() {
  kill -TERM "$SERVER_PID"
  wait "$SERVER_PGID" || fail "the server did not end with exit code 0 on SIGTERM"
  SERVER_PGID=""
}
status_of() {  # path, key header value or empty
  if [ -n "$2" ]; then
    curl -s -o /dev/null -w '%{http_code}' -H "X-API-Key: $2" "http://127.0.0.1:$PORT$1"
  else
    curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$PORT$1"
  fi
}

step "the unit's ExecStart under kavu-backup"
start_server
[ "$(curl -s -H "X-API-Key: $KEY" "http://127.0.0.1:$PORT/api/health" | sed 's/,"epoch":"[0-9a-f]*"//')" = \
  '{"status":"ok","store":"ok"}' ] || fail "health with the key"
[ "$(status_of /api/health "wrong-$KEY")" = 401 ] || fail "health with a wrong key is not 401"
[ "$(status_of /api/sync/full "")" = 401 ] || fail "a keyed path without the key is not 401"
[ "$(curl -s -o /dev/null -w '%{http_code}' -H "X-API-Key: $KEY" -H 'Content-Type: application/json' \
  --data '{"device_id":"package-test","records":{"facilities":[{"id":7,"name":"Kept through a purge"}]}}' \
  "http://127.0.0.1:$PORT/api/sync/push")" = 200 ] || fail "push"
stop_server
grep -qF "$KEY" "$ROOT/tmp/server.err" && fail "the key appears in the server's log"
check_mode "$DATA_DIR/kavu-backup.sqlite" "640 kavu-backup:kavu-backup"
STORE_SUM=$(sha256sum <"$ROOT$DATA_DIR/kavu-backup.sqlite")
echo "health 200 with the key, 401 without; a row pushed; stopped with exit code 0"

step "purge"
in_root env DEBIAN_FRONTEND=noninteractive apt-get purge -y kavu-backup-server
[ ! -e "$ROOT/usr/bin/kavu-backup-server" ] || fail "the program is still there"
[ ! -e "$ROOT/etc/kavu-backup-server" ] || fail "/etc/kavu-backup-server is still there"
[ ! -e "$ROOT/etc/default/kavu-backup-server" ] || fail "the options file is still there"
[ "$(sha256sum <"$ROOT$DATA_DIR/kavu-backup.sqlite")" = "$STORE_SUM" ] || fail "the store changed or went"
echo "configuration gone, store kept"

step "install again: a new key, the old store"
in_root dpkg -i "/tmp/$(basename "$DEB")" >"$INSTALL_LOG" 2>&1 || { cat "$INSTALL_LOG"; fail "dpkg -i"; }
NEW_KEY=$(cat "$ROOT$KEY_FILE")
[ "$NEW_KEY" != "$KEY" ] || fail "the key was not made anew"
grep -qF "$NEW_KEY" "$INSTALL_LOG" && fail "the key appears in the install output"
check_mode "$KEY_FILE" "640 root:kavu-backup"
check_mode "$DATA_DIR" "750 kavu-backup:kavu-backup"
start_server
curl -s -H "X-API-Key: $NEW_KEY" "http://127.0.0.1:$PORT/api/sync/full" | grep -q "Kept through a purge" ||
  fail "the kept store is not served"
stop_server
echo "the kept store is served with the new key"

printf '\npackage test passed: %s\n' "$(basename "$DEB")"
