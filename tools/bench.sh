#!/usr/bin/env bash
# Builds the native preset and runs the benchmarks of bench/, one case at a time, each in a
# fresh temporary directory (the bench program places itself there), every case against its
# baseline in the same run. Prints the table of medians and writes it, with the machine and the
# date, to bench/RESULTS.md.
#   QD_BENCH_REPETITIONS  repetitions per benchmark (default 10); the table shows their medians
set -euo pipefail
cd "$(dirname "$0")/.."

reps=${QD_BENCH_REPETITIONS:-10}
cmake --preset native >/dev/null
if ! cmake --build --preset native --target qd_bench >/dev/null; then
  echo "bench.sh: qd_bench did not build (is libbenchmark-dev installed?)" >&2
  exit 1
fi
bin=build/native/bench/qd_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/qd-bench-results.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per benchmark: run name, median ns per line, mean of "checked", "broken" and
# "missing", or the error. A case-4 iteration is a batch: its time is divided by "lines".
summarise() {
  awk '
    function value(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); gsub(/"/, "", line);
                           return line }
    /^    \{/ { run = ""; agg = ""; rt = ""; unit = "ns"; lines = 1; chk = ""; brk = ""; mis = "";
                reps = 1; err = "" }
    /"run_name":/ { run = value($0); sub(/\/manual_time$/, "", run) }
    /"aggregate_name":/ { agg = value($0) }
    /"repetitions":/ { reps = value($0) }
    /"real_time":/ { rt = value($0) }
    /"time_unit":/ { unit = value($0) }
    /"lines":/ { lines = value($0) }
    /"checked":/ { chk = value($0) }
    /"broken":/ { brk = value($0) }
    /"missing":/ { mis = value($0) }
    /"error_message":/ { err = value($0); gsub(/ /, "_", err) }
    /^    \}/ {
      if (run == "") next
      scale = unit == "us" ? 1e3 : unit == "ms" ? 1e6 : unit == "s" ? 1e9 : 1
      if (err != "") print run, "error", err
      else if (agg == "median") printf "%s median %.6f\n", run, rt * scale / lines
      else if (agg == "mean" && chk != "") printf "%s lines %d %d %d\n", run, chk * reps, brk, mis
    }' "$1"
}

for c in 1 2 3 4 5; do
  echo "case $c ..." >&2
  if ! "$bin" --benchmark_filter="^${c}_" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/$c.json" --benchmark_out_format=json >"$work/$c.txt" 2>"$work/$c.err"; then
    cat "$work/$c.err" >&2
    echo "bench.sh: case $c failed" >&2
    exit 1
  fi
  summarise "$work/$c.json" >>"$work/summary"
done

cpu=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
cores=$(grep -c '^processor' /proc/cpuinfo)
kernel=$(uname -sr)
fs=$(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }')
compiler=$(awk -F= '/^CMAKE_CXX_COMPILER:/ { print $2 }' build/native/CMakeCache.txt)
compiler="$("$compiler" --version | head -1)"
when=$(date -u '+%Y-%m-%d %H:%M UTC')

# The table: case, library and baseline ns per operation, ratio, target, whether it is met.
table() {
  awk '
    $2 == "median" { t[$1] = $3 }
    $2 == "error" { e[$1] = $3 }
    $2 == "lines" { chk[$1] = $3; bad[$1] = $4 + $5 }
    function ns(x) { return x < 10 ? sprintf("%.2f", x) : sprintf("%.0f", x) }
    function row(label, lib, base, target, kind, limit,    r, met, shown) {
      if ((lib in e) || (base in e) || !(lib in t) || !(base in t)) {
        printf "| %s | error | error | - | %s | no: %s %s |\n", label, target, e[lib], e[base]
        return
      }
      r = t[lib] / t[base]
      shown = sprintf("%.2fx", r)
      if (kind == "diff") {
        met = t[lib] - t[base] <= limit
        shown = shown sprintf(" (%+.2f ns)", t[lib] - t[base])
      } else if (kind == "report") {
        met = -1
      } else {
        met = r <= limit
      }
      if (kind == "whole" && (bad[lib] > 0 || bad[base] > 0)) met = 0
      printf "| %s | %s | %s | %s | %s | %s |\n", label, ns(t[lib]), ns(t[base]), shown, target,
             met < 0 ? "(comparison)" : met ? "yes" : "no"
    }
    END {
      print "| Case | Library ns/op | Baseline ns/op | Ratio | Target | Met? |"
      print "|---|---|---|---|---|---|"
      row("1. disabled `QD_ASSERT` vs empty loop", "1_disabled_assert/library",
          "1_disabled_assert/baseline", "within 0.5 ns", "diff", 0.5)
      row("2. `EXCLUDE_LINE` drop vs mutex lock+unlock and one strstr",
          "2_excluded_line/library", "2_excluded_line/baseline", "at most 2x", "ratio", 2)
      row("3. logged line (mode 1) vs open+write+close", "3_logged_line/library",
          "3_logged_line/baseline", "at most 1.15x", "ratio", 1.15)
      row("4. `QDDebugLogLine`, 4 threads, vs floor under a pthread mutex", "4_threads/library",
          "4_threads/baseline", "at most 1.2x, lines whole", "whole", 1.2)
      row("4. `QDDebugLogLine`, 4 processes, vs floor under a robust process-shared mutex",
          "4_processes/library", "4_processes/baseline", "at most 1.2x, lines whole", "whole", 1.2)
      row("5. logged line vs stdio fopen(\"a\")+fprintf+fclose", "5_other_loggers/library",
          "5_other_loggers/stdio", "below 1x (beats stdio)", "ratio", 1)
      row("5. logged line vs spdlog (basic file sink, flush every line)",
          "5_other_loggers/library", "5_other_loggers/spdlog", "where it stands", "report", 0)
    }' "$work/summary"
}

checks() {
  awk '$2 == "lines" { printf "- `%s`: %d lines checked whole, %d broken or missing\n", $1, $3, $4 + $5 }' \
    "$work/summary"
}

{
  echo "# Benchmark results"
  echo
  echo "Written by \`tools/bench.sh\` from its last run; not edited by hand."
  echo
  echo "- Date: $when"
  echo "- CPU: $cpu, $cores cores; kernel $kernel; temporary directory on $fs"
  echo "- Build: native preset (RelWithDebInfo), $compiler"
  echo "- Method: every case in a fresh temporary directory holding a copy of the bench program,"
  echo "  so the profile and the log are its own; the library is initialised from a written"
  echo "  profile before timing. Each benchmark is repeated $reps times, library and baseline"
  echo "  interleaved at random; the table shows medians. Case 4 times batches of 250 lines per"
  echo "  writer and gives the wall time per line."
  echo
  table
  echo
  echo "Case 4: after every repetition each line of the file is compared whole with the line its"
  echo "writer wrote (date and time by shape), in order per writer, none lost."
  echo
  checks
} >"$work/RESULTS.md"

cat "$work/RESULTS.md"
cp "$work/RESULTS.md" bench/RESULTS.md
