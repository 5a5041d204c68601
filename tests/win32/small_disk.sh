#!/usr/bin/env bash
# Runs Win32 test cases under wine with a small, full-able disk: a tmpfs mounted in a mount
# namespace of its own, held by a process that sleeps in it, and reached from outside (where
# the wine server runs) through that process's /proc/<pid>/root. QD_SMALL_DISK gives the test
# the disk's folder as a Windows path. Exits 77 (skipped) where no such mount is allowed.
#   small_disk.sh <wine> <test program> <gtest filter>
set -u
wine=$1 program=$2 filter=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-small-disk.XXXXXX") || exit 1
mkdir "$work/disk"
holder=
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mount_script='mount -t tmpfs -o size=64k,mode=0777 qd-small-disk "$1" && : > "$2" && exec sleep 300'
for how in "--mount" "--user --map-root-user --mount"; do
  # shellcheck disable=SC2086
  unshare $how --propagation private -- sh -c "$mount_script" sh "$work/disk" "$work/ready" \
    2>/dev/null &
  holder=$!
  for _ in $(seq 1 200); do
    [ -e "$work/ready" ] && break
    kill -0 "$holder" 2>/dev/null || break
    sleep 0.05
  done
  [ -e "$work/ready" ] && break
  wait "$holder" 2>/dev/null
  holder=
done
if [ -z "$holder" ]; then
  echo "small_disk.sh: no mount namespace with a tmpfs here (needs root or user namespaces)"
  exit 77
fi

disk="/proc/$holder/root$work/disk"
QD_SMALL_DISK="Z:${disk//\//\\}" "$wine" "$program" --gtest_filter="$filter"
