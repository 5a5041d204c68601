#!/usr/bin/env bash
# Runs the Win32 event-log case under wine with its standard error in a file: wine keeps no event
# log to read back, and its advapi32 tells on its debug channels what it was asked, on the
# standard error of the wine processes, which the case's child inherits from the case.
# QD_WINE_STDERR gives the case that file as a Windows path.
#   event_log.sh <wine> <test program> <gtest filter>
set -u
wine=$1 program=$2 filter=$3
said=$(mktemp "${TMPDIR:-/tmp}/qd-event-log.XXXXXX") || exit 1
trap 'rm -f "$said"' EXIT
QD_WINE_STDERR="Z:${said//\//\\}" "$wine" "$program" --gtest_filter="$filter" 2>"$said"
status=$?
[ "$status" -eq 0 ] || cat "$said" >&2
exit "$status"
