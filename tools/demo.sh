#!/usr/bin/env bash
# Builds the POSIX library, its companion tool qddiag and the demo host program, and runs the
# demo in a fresh folder: qddiag shows the folder before the first run, the demo reports in log,
# dialog and notification mode and prints the log and the profile it leaves beside itself, and
# qddiag then sums up the log, drops the location of the first message and shows the result.
# The dialog asks on the terminal when there is one; without a terminal it answers Ignore.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh --native
cmake --preset native >/dev/null
cmake --build --preset native --target qd_demo qddiag
qddiag=$PWD/build/native/qddiag/qddiag
dir=$(mktemp -d "${TMPDIR:-/tmp}/qddebug-demo.XXXXXX")
cp build/native/examples/demo/qd_demo "$dir/"

echo "== qddiag status $dir   (before the first run)"
"$qddiag" status "$dir"
echo
echo "Running the demo in $dir"
"$dir/qd_demo"
echo
echo "== qddiag summary $dir"
"$qddiag" summary "$dir"
echo
echo "== qddiag exclude --message 1 $dir   (the first message's location is not reported again)"
"$qddiag" exclude --message 1 "$dir"
echo
echo "== qddiag status $dir"
"$qddiag" status "$dir"
