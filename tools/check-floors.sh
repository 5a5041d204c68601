#!/usr/bin/env bash
# The floors of src/: every #include "..." of a library source points to its own floor or one
# below it, never up. From the bottom:
#   0 platform/      every operating-system service (and the public header, which all may use)
#   1 core/state/    DiagnosticState, attach and detach, the lock scopes
#   2 filters/       line keys and lists
#   3 output/        the log line and the log, the dialog, the failure reports
#   4 host/          the host notification bridge
#   5 profile/       the profile and initialisation
#   6 core/          dispatch, traces, accessors, line control: the only floor that knows the
#                    order of the routing steps and acts on the dialog's answer
# Prints every upward include and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/../src"

# floor PATH: the floor of a file or include path relative to src/, or "" for the public header.
floor() {
  case $1 in
    QDDebugApi.h | QDDebugApi/*) echo "" ;;
    platform/*) echo 0 ;;
    core/state/*) echo 1 ;;
    filters/*) echo 2 ;;
    output/*) echo 3 ;;
    host/*) echo 4 ;;
    profile/*) echo 5 ;;
    core/*) echo 6 ;;
    *) echo "unknown" ;;
  esac
}

bad=0
while IFS= read -r file; do
  from=$(floor "$file")
  while IFS=: read -r number target; do
    to=$(floor "$target")
    if [ "$to" = unknown ] || [ "$from" = unknown ]; then
      echo "src/$file:$number: includes \"$target\", which is on no floor" >&2
      bad=1
    elif [ -n "$to" ] && [ "$to" -gt "$from" ]; then
      echo "src/$file:$number: includes \"$target\" from a floor above it" >&2
      bad=1
    fi
  done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
      text = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", text); sub(/"$/, "", text)
      print FNR ":" text
    }' "$file")
done < <(git ls-files --cached --others --exclude-standard '*.h' '*.cpp' '*.c')
if [ "$bad" != 0 ]; then
  echo "upward includes: see the floors at the top of tools/check-floors.sh" >&2
  exit 1
fi
echo "no upward include"
