#!/usr/bin/env bash
# Builds the libFuzzer targets in fuzz/ (clang, ASan, UBSan) into build-fuzz and
# runs each in turn for the given number of seconds (default 60), starting from
# the seed inputs in fuzz/corpus/<target>/ and the inputs earlier runs kept in
# build-fuzz/corpus/<target>/. An input that crashes a target, breaks one of
# its invariants or makes a sanitizer report is kept in
# fuzz-artifacts/<target>/, and the script then fails.
# Usage: scripts/fuzz.sh [seconds-per-target]
# KAVU_JOBS sets the build's parallel jobs (default: 1, as the machine is shared).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:-60}"
jobs="${KAVU_JOBS:-1}"
targets=(fuzz_server_requests fuzz_pull_apply)

bash scripts/install-deps.sh
# Beyond the application's packages: clang and its runtimes (libFuzzer, ASan, UBSan).
bash scripts/install-deps.sh clang libclang-rt-14-dev

nice cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DKAVU_FUZZ=ON -DKAVU_BUILD_TESTS=OFF
nice cmake --build build-fuzz --parallel "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

# The targets' database files, in memory where the machine allows; a crash
# leaves its files behind, so the whole folder goes at the end.
scratch_base=/dev/shm
[ -d "$scratch_base" ] || scratch_base="${TMPDIR:-/tmp}"
export KAVU_FUZZ_SCRATCH="$(mktemp -d "$scratch_base/kavu-fuzz-run-XXXXXX")"
trap 'rm -rf "$KAVU_FUZZ_SCRATCH"' EXIT

failed=()
for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  artifacts="fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  before=$(find "$artifacts" -type f | wc -l)
  echo "== $target for ${seconds} s"
  status=0
  # The first folder takes the new inputs; the seeds stay as they are.
  nice "build-fuzz/fuzz/$target" "$corpus" "fuzz/corpus/$target" \
    -dict="fuzz/$target.dict" -max_total_time="$seconds" -max_len=8192 -timeout=20 \
    -rss_limit_mb=4096 -artifact_prefix="$artifacts/" -print_final_stats=1 || status=$?
  after=$(find "$artifacts" -type f | wc -l)
  if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
    echo "$target failed (exit $status); inputs kept in $artifacts/"
    failed+=("$target")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]}"
  echo "repeat one with: build-fuzz/fuzz/TARGET fuzz-artifacts/TARGET/crash-..."
  exit 1
fi
echo "fuzzing found nothing in ${#targets[@]} targets, ${seconds} s each"
