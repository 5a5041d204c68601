#!/usr/bin/env bash
# Builds the native preset and runs the benchmarks of bench/ several times over. A run is every
# case with all its repetitions, each case in a fresh process in a fresh temporary directory
# (the bench program places itself there, so its log and log guard are its own), library
# and baseline interleaved at random. The table gives, per case, the minimum, median and
# maximum across runs of each run's median, and of each run's ratio. Prints it and writes it,
# with the machine, its load and the date, to bench/RESULTS.md.
#   QD_BENCH_RUNS         runs (default 3, at least 3)
#   QD_BENCH_REPETITIONS  repetitions per benchmark in a run (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${QD_BENCH_RUNS:-3}
[ "$runs" -ge 3 ] || runs=3
reps=${QD_BENCH_REPETITIONS:-10}
cmake --preset native >/dev/null
if ! cmake --build --preset native --target qd_bench qd_bench_parts qd_bench_stack_cold \
  >/dev/null; then
  echo "bench.sh: the bench programs did not build (is libbenchmark-dev installed?)" >&2
  exit 1
fi
bin=build/native/bench/qd_bench
parts=build/native/bench/qd_bench_parts
cold=build/native/bench/qd_bench_stack_cold

work=$(mktemp -d "${TMPDIR:-/tmp}/qd-bench-results.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One line per benchmark of a run: run, name, then the median ns per line, the mean of
# "checked", "broken" and "missing", or the error. A case-4 iteration is a batch: its time is
# divided by "lines".
summarise() {
  awk -v runno="$2" '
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
      if (err != "") print runno, run, "error", err
      else if (agg == "median") printf "%s %s median %.6f\n", runno, run, rt * scale / lines
      else if (agg == "mean" && chk != "") printf "%s %s lines %d %d %d\n", runno, run, chk * reps, brk * reps, mis * reps
    }' "$1"
}

# Runs one case of one run: program, case number, run number.
run_case() {
  local program=$1 c=$2 r=$3 out="$work/run$3.case$2"
  if ! "$program" --benchmark_filter="^${c}_" --benchmark_repetitions="$reps" \
    --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
    --benchmark_out="$out.json" --benchmark_out_format=json >"$out.txt" 2>"$out.err"; then
    cat "$out.err" >&2
    echo "bench.sh: case $c of run $r failed" >&2
    exit 1
  fi
  summarise "$out.json" "$r" >>"$work/summary"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
for r in $(seq 1 "$runs"); do
  for c in 1 2 2t 3 4 5 7; do
    echo "run $r/$runs, case $c ..." >&2
    run_case "$bin" "$c" "$r"
  done
  echo "run $r/$runs, case 6 ..." >&2
  run_case "$parts" 6 "$r"
  # The first stack of a process can be timed once a process: three processes a run.
  echo "run $r/$runs, case 7 cold ..." >&2
  for _ in 1 2 3; do
    if ! "$cold" >>"$work/cold" 2>"$work/cold.err"; then
      cat "$work/cold.err" >&2
      echo "bench.sh: the cold stack program failed" >&2
      exit 1
    fi
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
ended=$(date -u '+%H:%M UTC')

guard=$(sed -n 's/^ *"qd_guard": "\(.*\)",\{0,1\}$/\1/p' "$work/run1.case3.json" | head -1)
cpu=$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')
cores=$(grep -c '^processor' /proc/cpuinfo)
kernel=$(uname -sr)
fs=$(df -T "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $2 }')
compiler=$(awk -F= '/^CMAKE_CXX_COMPILER:/ { print $2 }' build/native/CMakeCache.txt)
compiler="$("$compiler" --version | head -1)"

# The table: per case the library's and the baseline's ns per operation and their ratio, each
# as minimum / median / maximum over the runs, the target, and whether the median meets it with
# every line of every run whole.
table() {
  awk -v runs="$runs" '
    $3 == "median" { t[$1, $2] = $4; have[$2]++ }
    $3 == "error" { e[$2] = $4 }
    $3 == "lines" { bad[$2] += $5 + $6 }
    function ns(x) { return x < 10 ? sprintf("%.2f", x) : sprintf("%.0f", x) }
    # min / median / max of v[1..n], formatted by fmt
    function spread(v, n, fmt,    i, j, x, s) {
      for (i = 2; i <= n; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      s = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
      mid = s
      return fmt == "ns" ? ns(v[1]) " / " ns(s) " / " ns(v[n]) \
                         : sprintf(fmt " / " fmt " / " fmt, v[1], s, v[n])
    }
    function row(label, lib, base, target, kind, limit,    r, L, B, R, D, libs, bases, ratios, diff, met, shown) {
      if ((lib in e) || (base in e) || have[lib] != runs || (base != "" && have[base] != runs)) {
        printf "| %s | error | error | - | %s | no: %s %s |\n", label, target, e[lib], e[base]
        return
      }
      for (r = 1; r <= runs; r++) {
        L[r] = t[r, lib]
        if (base != "") { B[r] = t[r, base]; R[r] = t[r, lib] / t[r, base]; D[r] = t[r, lib] - t[r, base] }
      }
      libs = spread(L, runs, "ns"); lm = mid
      if (base == "") {
        met = lm <= limit
        printf "| %s | %s | - | - | %s | %s |\n", label, libs, target, met ? "yes" : "no"
        return
      }
      bases = spread(B, runs, "ns")
      if (kind == "diff") { shown = spread(D, runs, "%+.2f ns"); met = mid <= limit }
      else { shown = spread(R, runs, "%.2fx"); met = kind == "report" ? -1 : mid <= limit }
      if (bad[lib] > 0 || bad[base] > 0) met = 0
      printf "| %s | %s | %s | %s | %s | %s |\n", label, libs, bases, shown, target,
             met < 0 ? "(comparison)" : met ? "yes" : "no"
    }
    END {
      print "| Case | Library ns/op | Baseline ns/op | Ratio | Target | Met? |"
      print "|---|---|---|---|---|---|"
      row("1. disabled `QD_ASSERT` vs empty loop (difference)", "1_disabled_assert/library",
          "1_disabled_assert/baseline", "within 0.5 ns", "diff", 0.5)
      row("1. disabled `QD_ASSERT_EQ` of two ints vs empty loop (difference)",
          "1_disabled_assert/equal", "1_disabled_assert/baseline", "within 0.5 ns", "diff", 0.5)
      row("1. disabled `QD_ASSERT_EQ` of a std::string and a literal vs empty loop (difference)",
          "1_disabled_assert/equal_string", "1_disabled_assert/baseline", "within 0.5 ns", "diff", 0.5)
      row("1. disabled `QD_ASSERT_MSG` with an argument vs empty loop (difference)",
          "1_disabled_assert/message", "1_disabled_assert/baseline", "within 0.5 ns", "diff", 0.5)
      row("2. `EXCLUDE_LINE` drop, two locations taking turns, vs recursive mutex lock+unlock and one strstr",
          "2_excluded_line/library", "2_excluded_line/baseline", "at most 1.5x", "ratio", 1.5)
      row("2. the same in a process that has started a thread (both locks use atomic instructions)",
          "2t_excluded_line/library", "2t_excluded_line/baseline", "at most 1.5x", "ratio", 1.5)
      row("3. logged line (mode 1) vs open+write+close", "3_logged_line/library",
          "3_logged_line/baseline", "at most 0.5x", "ratio", 0.5)
      row("3. the same with another file written and closed in the log'"'"'s folder between lines (both sides)",
          "3_busy_folder/library", "3_busy_folder/baseline", "at most 0.8x", "ratio", 0.8)
      row("4. `QDDebugLogLine`, 4 threads, vs floor under a pthread mutex", "4_threads/library",
          "4_threads/baseline", "at most 0.7x, lines whole", "ratio", 0.7)
      split("1 2 4 8 16", writers, " ")
      for (w = 1; w <= 5; w++)
        row("4. `QDDebugLogLine`, " writers[w] " process" (writers[w] == 1 ? "" : "es") \
            ", vs floor under a robust process-shared mutex", "4_processes_" writers[w] "/library",
            "4_processes_" writers[w] "/baseline", "at most 0.6x, lines whole", "ratio", 0.6)
      row("5. logged line vs stdio fopen(\"a\")+fprintf+fclose", "5_other_loggers/library",
          "5_other_loggers/stdio", "below 1x (beats stdio)", "ratio", 1)
      row("5. logged line vs spdlog (basic file sink, flush every line)",
          "5_other_loggers/library", "5_other_loggers/spdlog", "where it stands", "report", 0)
      row("6. formatting one line (tail, date and time, head)", "6_format_line/library", "",
          "at most 60 ns", "absolute", 60)
      row("6. formatting one line vs snprintf of the same fields", "6_format_line/library",
          "6_format_line/snprintf", "where it stands", "report", 0)
      row("7. logged line with `DIAGNOSTIC_STACK=0` vs without the key", "7_stack/key0",
          "7_stack/nokey", "at most 1.1x (the same work)", "ratio", 1.1)
      row("7. logged assertion with a 16-frame stack, warm, vs without a stack",
          "7_stack/warm16", "7_stack/nokey", "where it stands", "report", 0)
    }' "$work/summary"
}

# The first stack of a process, one per process: min / median / max over every process of every
# run, of its time, what the symbol information holds afterwards, and the alternatives' times.
cold_table() {
  awk '
    { for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1], ++n[kv[1]]] = kv[2] } }
    function spread(key, scale, fmt,    i, j, x, c, a) {
      c = n[key]
      for (i = 1; i <= c; i++) a[i] = v[key, i] / scale
      for (i = 2; i <= c; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
      return sprintf(fmt " / " fmt " / " fmt, a[1], c % 2 ? a[(c + 1) / 2] : (a[c / 2] + a[c / 2 + 1]) / 2, a[c])
    }
    END {
      print "| Case 7, one a process (" n["cold_ns"] " processes) | min / median / max |"
      print "|---|---|"
      print "| first logged assertion with a 16-frame stack (cold: libdw loaded, modules read) | " spread("cold_ns", 1e6, "%.1f") " ms |"
      print "| the next ones (warm), median of 101 | " spread("warm_ns", 1e3, "%.1f") " us |"
      print "| heap the symbol information holds after the first | " spread("heap_bytes", 1048576, "%.1f") " MiB |"
      print "| resident memory added by the first | " spread("rss_kb", 1024, "%.1f") " MiB |"
      print "| descriptors kept (separate debug files) | " spread("fds", 1, "%d") " |"
      print "| alternative: the 16 addresses by dladdr (dynamic symbols only, no lines) | " spread("dladdr_ns", 1e3, "%.1f") " us |"
      print "| alternative: an addr2line process for them | " spread("addr2line_ns", 1e6, "%.1f") " ms |"
      print "| alternative: an llvm-symbolizer process for them | " spread("llvm_symbolizer_ns", 1e6, "%.1f") " ms |"
    }' "$work/cold"
}

# Case 4's processes as lines per second of all writers together, by writer count: the median
# over the runs of each run's median.
rates() {
  awk -v runs="$runs" '
    $3 == "median" { t[$1, $2] = $4 }
    function median(name,    r, v, i, j, x) {
      for (r = 1; r <= runs; r++) v[r] = t[r, name]
      for (i = 2; i <= runs; i++) { x = v[i]; for (j = i - 1; j >= 1 && v[j] > x; j--) v[j + 1] = v[j]; v[j + 1] = x }
      return runs % 2 ? v[(runs + 1) / 2] : (v[runs / 2] + v[runs / 2 + 1]) / 2
    }
    function rate(name,    m) { m = median(name); return m > 0 ? sprintf("%.0f", 1e9 / m) : "-" }
    END {
      print "| Writer processes | Library lines/s | Floor lines/s (same lock) |"
      print "|---|---|---|"
      split("1 2 4 8 16", writers, " ")
      for (w = 1; w <= 5; w++)
        printf "| %s | %s | %s |\n", writers[w], rate("4_processes_" writers[w] "/library"),
               rate("4_processes_" writers[w] "/baseline")
    }' "$work/summary"
}

checks() {
  awk '$3 == "lines" { chk[$2] += $4; bad[$2] += $5 + $6; if (!($2 in seen)) { seen[$2] = 1; order[++n] = $2 } }
       END { for (i = 1; i <= n; i++)
               printf "- `%s`: %d lines checked whole, %d broken or missing\n", order[i], chk[order[i]], bad[order[i]] }' \
    "$work/summary"
}

{
  echo "# Benchmark results"
  echo
  echo "Written by \`tools/bench.sh\` from its last run; not edited by hand."
  echo
  echo "- Date: $started to $ended"
  echo "- CPU: $cpu, $cores cores; kernel $kernel; temporary directory on $fs"
  echo "- Load (1, 5, 15 minutes; other developers build on this machine): $load_before before,"
  echo "  $load_after after"
  echo "- Build: native preset (RelWithDebInfo), $compiler"
  echo "- Log guard of the bench: $guard"
  echo "- Method: $runs runs; a run is every case with $reps repetitions of each benchmark, each"
  echo "  case in a fresh process in a fresh temporary directory holding a copy of the bench"
  echo "  program, so the profile and the log are its own (the floors and the other loggers write"
  echo "  in a folder below it); the library is initialised from a written profile before timing;"
  echo "  library and baseline interleaved at random. Each cell"
  echo "  gives minimum / median / maximum over the runs of the run's median; a ratio is taken"
  echo "  within each run. \"Met?\" judges the median, with every line of every run whole. Case 4"
  echo "  times batches of 250 lines per writer and gives the wall time per line; case 6 times"
  echo "  the library's own formatting functions, linked from its objects."
  echo
  table
  echo
  echo "Case 4 with processes, all writers together:"
  echo
  rates
  echo
  echo "Every case that writes checks its file afterwards: the library's log, the floors, stdio and"
  echo "spdlog. Each line must be the one written (date and time by shape), counters in sequence,"
  echo "or for case 4 every writer's lines in order; none lost, none cut or mixed."
  echo
  checks
  echo
  echo "On POSIX the library keeps the log open between lines in one descriptor and checks it"
  echo "with one statx on the descriptor before each line's write (no watch, no inotify"
  echo "instance); once a second it looks the log's name up again. On network, clustered,"
  echo "user-space and overlay file systems it opens the log per line as before. Win32 keeps"
  echo "opening the log for every line: an open handle would stop users from deleting or"
  echo "renaming the log while the program runs. The busy-folder case writes a neighbour's file"
  echo "(open, a write at its start, close) in the log's folder between two lines, on both sides,"
  echo "each beside the file it appends to."
  echo
  echo "Case 2 runs in a process that has had one thread only: the C library's recursive mutex of"
  echo "the baseline then takes and gives back without atomic instructions, and so does the"
  echo "library's lock (both look at the C library's \`__libc_single_threaded\`). Case 2t is the same"
  echo "after a thread was started, as in most programs: both then use them."
  echo
  echo "## Call stacks (DIAGNOSTIC_STACK)"
  echo
  cold_table
  echo
  cat bench/stack-notes.md
} >"$work/RESULTS.md"

cat "$work/RESULTS.md"
cp "$work/RESULTS.md" bench/RESULTS.md
