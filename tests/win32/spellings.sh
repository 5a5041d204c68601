#!/usr/bin/env bash
# Runs Win32 test cases under wine with one folder reachable by several spellings that wine makes
# from outside: a folder with a long name, a symbolic link to it (a linked folder, what a junction
# is on Windows), and a drive letter of the prefix whose root is the folder (wine's subst: a link
# in the prefix's dosdevices, the first letter from Q to Y that is free, taken away afterwards).
# QD_SPELLINGS gives the test "name=path" pairs, ";" between them, the long name first; the test
# adds the spellings it can make itself.
#   spellings.sh <wine> <test program> <gtest filter>
set -u
wine=$1 program=$2 filter=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-spellings.XXXXXX") || exit 1
folder="$work/A folder with a long name"
mkdir "$folder" && ln -s "A folder with a long name" "$work/linked" || exit 1
drive=
cleanup() {
  [ -n "$drive" ] && rm -f "$drive"
  rm -rf "$work"
}
trap cleanup EXIT

windows() { printf 'Z:%s' "${1//\//\\}"; }
spellings="long=$(windows "$folder");linked=$(windows "$work/linked")"
devices=${WINEPREFIX:-$HOME/.wine}/dosdevices
for letter in q r s t u v w x y; do
  if [ -d "$devices" ] && ln -s "$folder" "$devices/$letter:" 2>/dev/null; then
    drive="$devices/$letter:"
    spellings="$spellings;drive=${letter^^}:\\"
    break
  fi
done
QD_SPELLINGS="$spellings" "$wine" "$program" --gtest_filter="$filter"
