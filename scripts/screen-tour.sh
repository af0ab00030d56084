#!/usr/bin/env bash
# Saves every screen and dialog at 1366x768 into a folder, or compares two
# such folders picture by picture (exit 2 when any picture differs).
#   scripts/screen-tour.sh save DIR [BUILD_DIR]
#   scripts/screen-tour.sh compare BEFORE AFTER [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:?save or compare}
if [ "$mode" = save ]; then build=${3:-build}; else build=${4:-build}; fi
cmake --build "$build" --target kavu_screen_tour >/dev/null
tour="$build/tests/kavu_screen_tour"
export HOME="$(mktemp -d)" XDG_CONFIG_HOME="" XDG_DATA_HOME=""
trap 'rm -rf "$HOME"' EXIT
if [ "$mode" = save ]; then
  "$tour" save "$2"
else
  "$tour" compare "$2" "$3"
fi
