#!/usr/bin/env bash
# Removes the shared memory lock objects that the library made for the folders under each
# DIR given (the log guard's and the profile lock's, of every user): they are named after a
# folder's device and inode, and would stay in /dev/shm until the machine restarts. For the
# test steps that run the library in folders of their own and then delete them.
set -euo pipefail
for top in "$@"; do
  [ -d "$top" ] || continue
  find "$top" -type d -print0 | while IFS= read -r -d '' dir; do
    dev=$(stat -c '%D' "$dir")
    ino=$(printf '%x' "$(stat -c '%i' "$dir")")
    rm -f /dev/shm/*".$dev.$ino" /dev/shm/*".$dev.$ino.new."*
  done
done
