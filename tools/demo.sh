#!/usr/bin/env bash
# Builds the POSIX library and runs the demo host program in a fresh folder: it reports in log,
# dialog and notification mode, then prints the log and the profile it leaves beside itself.
# The dialog asks on the terminal when there is one; without a terminal it answers Ignore.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --native
cmake --preset native >/dev/null
cmake --build --preset native --target qd_demo
dir=$(mktemp -d "${TMPDIR:-/tmp}/qddebug-demo.XXXXXX")
cp build/native/examples/demo/qd_demo "$dir/"
echo "Running the demo in $dir"
"$dir/qd_demo"
