#!/usr/bin/env bash
# Photographs the real assertion dialog of libQDDebugApi.so, zenity's window, for
# docs/dialog-linux.png: an assertion with a long expression twelve template calls deep, with
# its call stack (QDDIAGNOSTIC_STACK=1), on a screen of 1024x768.
#   tools/screenshot-linux-box.sh [build-dir [output.png]]
# Builds nothing: it needs the native preset built (tests/e2e/show_box). It starts a private
# Xvfb display with a small window manager (metacity, which draws the title bar in the look of
# the GTK theme), runs show_box there without a terminal, captures the screen with the desktop
# in the Win32 picture's colour, and ends show_box, whose box goes with it, the window manager
# and Xvfb again. Not part of the test command. Needs the Debian packages xvfb, zenity, metacity
# and imagemagick.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/native}
out=${2:-$root/docs/dialog-linux.png}
show_box=$build/tests/e2e/show_box
if [ ! -x "$show_box" ]; then
    echo "no $show_box: build the native preset first" >&2
    exit 1
fi
for tool in Xvfb:xvfb zenity:zenity metacity:metacity import:imagemagick convert:imagemagick; do
    command -v "${tool%%:*}" >/dev/null || {
        echo "${tool%%:*} is missing (Debian package ${tool#*:})" >&2
        exit 1
    }
done

work=$(mktemp -d /tmp/qdbox.XXXXXX)
pids=()
cleanup() {
    # The last started goes first: show_box (its box goes with it), metacity, then Xvfb.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# Xvfb finds a free display number itself and writes it once it accepts clients.
exec {displayfd}>"$work/display"
Xvfb -displayfd "$displayfd" -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
pids+=($!)
exec {displayfd}>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n 1 "$work/display")
unset WAYLAND_DISPLAY

metacity --replace </dev/null >/dev/null 2>&1 &
pids+=($!)
sleep 1

# show_box writes its profile and log beside itself: a directory of its own, editor/. setsid
# takes it off this terminal, so its box is zenity's window.
mkdir "$work/editor"
cp "$show_box" "$work/editor/show_box"
QDDIAGNOSTIC_STACK=1 setsid "$work/editor/show_box" </dev/null >/dev/null 2>&1 &
pids+=($!)

# The profile says mode 3 just before the assertion is reported; then the box is drawn.
for _ in $(seq 300); do
    grep -qs 'DIAGNOSTIC_MODE=3' "$work/editor/QDDIAGNOSTIC.INI" && break
    sleep 0.1
done
if ! grep -qs 'DIAGNOSTIC_MODE=3' "$work/editor/QDDIAGNOSTIC.INI"; then
    echo "show_box did not get to its assertion" >&2
    exit 1
fi
sleep 3
mkdir -p "$(dirname "$out")"
# The bare desktop, connected black from the corner to the window's frame, in the colour of the
# Win32 picture.
import -window root "$work/screen.png"
convert "$work/screen.png" -fill '#2a6a95' -draw 'color 0,0 floodfill' "$out"
echo "wrote $out"
