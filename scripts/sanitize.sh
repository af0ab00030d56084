#!/usr/bin/env bash
# Builds the core and server tests with AddressSanitizer and UndefinedBehavior-
# Sanitizer into build-asan and runs them; any report fails the test that made
# it. Prints how long the build and the tests took.
# Usage: scripts/sanitize.sh [ctest arguments...]   (e.g. -R tst_sync_exchange)
# KAVU_JOBS sets the build's parallel jobs (default: 1, as the machine is shared).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
bash scripts/install-deps.sh

jobs="${KAVU_JOBS:-1}"
flags="-O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined"

build_start=$(date +%s)
nice cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=None \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
nice cmake --build build-asan --parallel "$jobs" --target kavu_core_server_tests
build_end=$(date +%s)

# Qt and the libraries it loads keep some memory until exit on purpose; those
# allocations are suppressed by library, and every leak from our code still
# fails its test.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Sanitized code runs several times slower: the randomised multi-desktop run
# takes fewer operations (10,000 in a plain build) and Qt Test's limit per
# test function is raised from 5 to 20 minutes.
export KAVU_SYNC_OPERATIONS="${KAVU_SYNC_OPERATIONS:-2000}"
export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-1200000}"

status=0
test_start=$(date +%s)
(cd build-asan && nice ctest --output-on-failure -L 'core|server' "$@") || status=$?
test_end=$(date +%s)

echo "sanitized build: $((build_end - build_start)) s; tests: $((test_end - test_start)) s"
exit "$status"
