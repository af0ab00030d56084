#!/usr/bin/env bash
# Crash trials at length: a worker repeating one operation (registration,
# payment, pulled page, restore) is killed with SIGKILL at random moments and
# the next start must find every operation whole or absent; the backup server
# is killed during a large push and must take the desktop's next run.
# Prints, per operation, the trials, the kills that fell mid-operation and the
# failures, and the same for the server.
# Usage: scripts/crash-trials.sh [build-dir]
#   KAVU_CRASH_TRIALS          trials per operation (default 100)
#   KAVU_SERVER_CRASH_TRIALS   server trials (default 20)
#   KAVU_CRASH_SEED            repeats a run with its printed seed
#   KAVU_JOBS                  parallel build jobs (default 1: the machine is shared)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
[ -f "$dir/CMakeCache.txt" ] || cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
nice cmake --build "$dir" --parallel "${KAVU_JOBS:-1}" \
  --target tst_crash_trials kavu_crash_trial kavu-backup-server

export KAVU_CRASH_TRIALS="${KAVU_CRASH_TRIALS:-100}"
export KAVU_SERVER_CRASH_TRIALS="${KAVU_SERVER_CRASH_TRIALS:-20}"
export TZ=Africa/Kampala
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
start=$SECONDS
status=0
"$dir/tests/tst_crash_trials" localTrials serverTrials >"$log" 2>&1 || status=$?
# Every failure with its trial and seed, then the figures.
grep -E '^(QWARN|FAIL!)' "$log" || true
echo
echo "Crash trials ($KAVU_CRASH_TRIALS per operation, $KAVU_SERVER_CRASH_TRIALS of the server)," \
  "$((SECONDS - start)) s:"
grep -oE 'crash trials: seed [0-9]+' "$log" || true
grep -oE 'crash trials [a-z]+: .*' "$log" | sed 's/^crash trials /  /'
if [ "$status" -ne 0 ]; then
  echo "FAILED (the full output: rerun with KAVU_CRASH_SEED)" >&2
fi
exit "$status"
