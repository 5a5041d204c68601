#!/usr/bin/env bash
# Runs every fuzzer for the given number of seconds each (default 600) on a copy of its seed
# corpus, and prints the executions each managed. The fuzzers are built in the asan preset
# (clang, libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer). An input that breaks
# an invariant or trips a sanitizer is kept under build/asan/fuzz/artifacts/ and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-600}"
cmake --preset asan -DQD_WERROR=ON >/dev/null
cmake --build --preset asan --target qd_fuzzers
artifacts=build/asan/fuzz/artifacts
mkdir -p "$artifacts"
work=$(mktemp -d)
# The profile fuzzer writes and renames a file per input: on a memory file system when there is one.
scratch=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$work" "$scratch"' EXIT
for f in fuzz_profile fuzz_line_list fuzz_log_line fuzz_frame_line fuzz_crash_text fuzz_box_text \
  fuzz_system_log; do
  cp -r "fuzz/corpus/$f" "$work/$f"
  if ! TMPDIR="$scratch" "build/asan/fuzz/$f" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$f-" \
      "$work/$f" >"$work/$f.log" 2>&1; then
    tail -n 40 "$work/$f.log"
    echo "$f: failed; the input is in $artifacts/"
    exit 1
  fi
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' "$work/$f.log")
  echo "$f: ${runs:-?} executions in ${seconds} s, corpus $(ls "$work/$f" | wc -l) inputs"
done
