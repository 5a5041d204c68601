#!/usr/bin/env bash
# Runs one Win32 test program under wine for ctest, with its exit status. Under load, wine's own
# process (not the Windows program in it) now and then dies of SIGSEGV as the program ends,
# after the program has written its whole verdict: ctest would report the wine crash as the
# case's failure. Such a run is started again once, and says so; a program that failed, or a
# wine that died before the program's verdict, keeps its status.
set -uo pipefail
out=$(mktemp "${TMPDIR:-/tmp}/qd-wine-test.XXXXXX")
trap 'rm -f "$out"' EXIT
for round in 1 2; do
  wine "$@" 2>&1 | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -ne $((128 + 11)) ] || [ "$round" = 2 ] ||
    ! grep -qE '^\[  (PASSED  |SKIPPED )\]' "$out" || grep -q '^\[  FAILED  \]' "$out"; then
    exit "$status"
  fi
  echo "wine-test.sh: wine died of SIGSEGV after the program's verdict; running it again"
done
