#!/usr/bin/env bash
# The floors of src/ and the one seam. Every #include "..." of a library source points to its
# own floor or one below it, never up. From the bottom:
#   0 formats/       the pure formats: the log line, the frame lines, the profile syntax, the kept
#                    logs' names, the shown text, a text cut to a buffer, a module's build id
#                    among its ELF notes (and the public header, which all may use)
#   1 platform/      the seam (platform.h, interactive.h) and its two backends
#   2 core/state/    DiagnosticState, attach and detach, the lock scopes
#   3 filters/       line keys and lists
#   4 output/        the log, the box and the dialog, the failure reports, the stack's lines
#   5 host/          the host notification bridge
#   6 profile/       the profile and initialisation
#   7 core/          dispatch, traces, accessors, line control: the only floor that knows the
#                    order of the routing steps and acts on every answer
# The seam: the platform's internal headers (platform/backend.h, platform/unattended.h) and a
# backend's own headers (platform/posix/..., platform/win32/...) are included from inside
# src/platform/ only, and a backend's headers from that backend only.
# qddiag, which sits above the library, keeps to the seam as well, with the allowances below.
# Prints every include that breaks a rule and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# What qddiag may see of a backend, and why: its POSIX file access reaches a name the way the
# library reaches its log and profile, through the backend's walk of a shared folder.
allowed=(
  "qddiag/input_file_posix.cpp platform/posix/files/shared_folder.h"
)

# floor PATH: the floor of a file or include path relative to src/, "" for the public header.
floor() {
  case $1 in
    QDDebugApi.h | QDDebugApi/*) echo "" ;;
    formats/*) echo 0 ;;
    platform/*) echo 1 ;;
    core/state/*) echo 2 ;;
    filters/*) echo 3 ;;
    output/*) echo 4 ;;
    host/*) echo 5 ;;
    profile/*) echo 6 ;;
    core/*) echo 7 ;;
    *) echo "unknown" ;;
  esac
}

# includes FILE: "NUMBER:TARGET" for each #include "TARGET" of FILE.
includes() {
  awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
      text = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", text); sub(/"$/, "", text)
      print FNR ":" text
    }' "$1"
}

bad=0
complain() {
  echo "$1" >&2
  bad=1
}

# seam FILE TARGET: FILE (relative to the root) may include TARGET (relative to src/) as far as
# the seam goes.
seam() {
  local file=$1 target=$2 rule
  case $target in
    platform/backend.h | platform/unattended.h | platform/posix/* | platform/win32/*) ;;
    *) return 0 ;;
  esac
  for rule in "${allowed[@]}"; do
    [ "$rule" = "$file $target" ] && return 0
  done
  case $file in
    src/platform/posix/*) [[ $target != platform/win32/* ]] ;;
    src/platform/win32/*) [[ $target != platform/posix/* ]] ;;
    src/platform/*) [ "$target" = platform/backend.h ] || [ "$target" = platform/unattended.h ] ;;
    *) return 1 ;;
  esac
}

while IFS= read -r file; do
  inside=${file#src/}
  from=$(floor "$inside")
  while IFS=: read -r number target; do
    if ! seam "$file" "$target"; then
      complain "$file:$number: includes \"$target\", a header of the platform's inside, from outside it"
      continue
    fi
    to=$(floor "$target")
    if [ "$to" = unknown ] || [ "$from" = unknown ]; then
      complain "$file:$number: includes \"$target\", which is on no floor"
    elif [ -n "$to" ] && [ "$to" -gt "$from" ]; then
      complain "$file:$number: includes \"$target\" from a floor above it"
    fi
  done < <(includes "$file")
done < <(git ls-files --cached --others --exclude-standard 'src/*.h' 'src/*.cpp' 'src/*.c')

# qddiag: its own headers, and the library's by the seam's rules.
while IFS= read -r file; do
  while IFS=: read -r number target; do
    [ -f "qddiag/$target" ] && continue
    if ! seam "$file" "$target"; then
      complain "$file:$number: includes \"$target\", a header of the platform's inside, from outside it"
    elif [ "$(floor "$target")" = unknown ]; then
      complain "$file:$number: includes \"$target\", which is neither qddiag's nor the library's"
    fi
  done < <(includes "$file")
done < <(git ls-files --cached --others --exclude-standard 'qddiag/*.h' 'qddiag/*.cpp')

if [ "$bad" != 0 ]; then
  echo "see the floors and the seam at the top of tools/check-floors.sh" >&2
  exit 1
fi
echo "no upward include, and the seam kept"
