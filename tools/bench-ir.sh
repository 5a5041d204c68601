#!/usr/bin/env bash
# Counts the instructions of one operation of each case's library side and baseline with
# callgrind (bench/ir_main.cpp): the same from run to run, whatever the machine's load, so it
# shows what a change to the code costs or saves. Only instructions in the program count, not
# the kernel's work inside a system call: wall time stays tools/bench.sh's.
#   QD_IR_OPERATIONS  operations counted per case (default 10000, as many run before to warm up)
#   QD_IR_KEEP        a folder to keep each case's callgrind output in, for callgrind_annotate
# Prints a table: case, instructions per operation.
set -euo pipefail
cd "$(dirname "$0")/.."

n=${QD_IR_OPERATIONS:-10000}
command -v valgrind >/dev/null || { echo "bench-ir.sh: valgrind is not installed" >&2; exit 1; }
cmake --preset native >/dev/null
if ! cmake --build --preset native --target qd_bench_ir >/dev/null; then
  echo "bench-ir.sh: qd_bench_ir did not build (is valgrind's callgrind.h installed?)" >&2
  exit 1
fi
bin=$PWD/build/native/bench/qd_bench_ir

echo "| Case | Instructions per operation |"
echo "|---|---|"
for c in disabled disabled-equal disabled-message excluded excluded-baseline excluded-threaded excluded-baseline-threaded logged \
  logged-key0 logline floor; do
  # A fresh folder per case: the profile and the log beside the program are its own.
  dir=$(mktemp -d "${TMPDIR:-/tmp}/qd-bench-ir.XXXXXX")
  cp "$bin" "$dir/qd_bench_ir"
  if ! (cd "$dir" && valgrind --tool=callgrind --collect-atstart=no \
    --callgrind-out-file="$dir/callgrind.out" ./qd_bench_ir "$c" "$n" >"$dir/out.txt" 2>&1); then
    cat "$dir/out.txt" >&2
    rm -rf "$dir"
    echo "bench-ir.sh: case $c failed" >&2
    exit 1
  fi
  total=$(awk '/^(summary|totals):/ { print $2; exit }' "$dir/callgrind.out")
  awk -v c="$c" -v t="$total" -v n="$n" 'BEGIN { printf "| %s | %.1f |\n", c, t / n }'
  if [ -n "${QD_IR_KEEP:-}" ]; then
    mkdir -p "$QD_IR_KEEP"
    cp "$dir/callgrind.out" "$QD_IR_KEEP/callgrind.$c.out"
  fi
  rm -rf "$dir"
done
