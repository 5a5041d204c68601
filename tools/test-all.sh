#!/usr/bin/env bash
# Builds every preset and passes every test: the POSIX library natively and under ASan+UBSan
# and TSan, and the Win32 DLL under wine, then the further checks in tools/test.d. Does its own
# set-up first.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
for step in tools/test.d/*.sh; do
  echo "==== ${step#tools/test.d/}"
  bash "$step"
done
echo "==== all tests passed"
