#!/usr/bin/env bash
# Photographs the real assertion dialog of QDDebugApi.dll under wine for docs/dialog-win32.png:
# an assertion with a long expression twelve template calls deep, with its call stack
# (QDDIAGNOSTIC_STACK=1), on a screen of 1024x768.
#   tools/screenshot-win32-box.sh [build-dir [output.png]]
# Builds nothing: it needs the win32 preset built (show_box.exe beside its QDDebugApi.dll).
# It starts a private Xvfb display and a temporary copy of the test wine prefix whose graphics
# driver is x11 (the test prefix itself has none and stays untouched), runs show_box.exe in a
# wine virtual desktop as large as the screen (so wine draws the box's frame and title itself),
# captures the screen,
# and ends the wine server of the copy and Xvfb again. Not part of the test command.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/win32}
out=${2:-$root/docs/dialog-win32.png}
bin=$build/tests/e2e
for f in show_box.exe QDDebugApi.dll; do
    if [ ! -f "$bin/$f" ]; then
        echo "no $bin/$f: build the win32 preset first" >&2
        exit 1
    fi
done
command -v Xvfb >/dev/null || { echo "Xvfb is missing (Debian package xvfb)" >&2; exit 1; }
command -v import >/dev/null || { echo "import is missing (Debian package imagemagick)" >&2; exit 1; }

. "$root/tools/wine-env.sh"
qd_wine_prefix
work=$(mktemp -d)
xvfb=""
cleanup() {
    WINEPREFIX=$work/prefix wineserver -k </dev/null >/dev/null 2>&1 || true
    if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

cp -a "$WINEPREFIX" "$work/prefix"
export WINEPREFIX=$work/prefix

# A display number nobody uses.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
export DISPLAY=:$n
Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done

wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11 /f </dev/null >/dev/null 2>&1
wineserver -w

# show_box writes its profile and log beside itself: a directory of its own, C:\Editor.
app=$WINEPREFIX/drive_c/Editor
mkdir "$app"
cp "$bin/show_box.exe" "$bin/QDDebugApi.dll" "$app/"
(cd "$app" && QDDIAGNOSTIC_STACK=1 exec wine explorer /desktop=QDDebugApi,1024x768 C:\\Editor\\show_box.exe \
    </dev/null >/dev/null 2>&1) &

# The profile says mode 3 just before the assertion is reported; then the box is drawn.
for _ in $(seq 300); do
    grep -qs 'DIAGNOSTIC_MODE=3' "$app/QDDIAGNOSTIC.INI" && break
    sleep 0.1
done
if ! grep -qs 'DIAGNOSTIC_MODE=3' "$app/QDDIAGNOSTIC.INI"; then
    echo "show_box.exe did not get to its assertion" >&2
    exit 1
fi
sleep 4
mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "wrote $out"
