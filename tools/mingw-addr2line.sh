#!/usr/bin/env bash
# Builds mingw's addr2line.exe, the Windows program, from Debian's GNU binutils source (package
# binutils-source, the release Debian's mingw binutils are built from), for qddiag.exe
# --symbolize under wine: Debian ships addr2line for Windows targets only as a Linux program.
#   tools/mingw-addr2line.sh [output.exe]   (default build/tools/addr2line.exe)
# Built once: an existing output newer than the source is kept. About 30 seconds at -j8.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/tools/addr2line.exe}
source=$(ls /usr/src/binutils/binutils-*.tar.xz 2>/dev/null | head -n 1)
if [ -z "$source" ]; then
  echo "no binutils source: install the Debian package binutils-source (tools/setup.sh)" >&2
  exit 1
fi
if [ -f "$out" ] && [ "$out" -nt "$source" ]; then exit 0; fi
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-addr2line.XXXXXX")
trap 'rm -rf "$work"' EXIT
tar -xJf "$source" -C "$work"
mkdir "$work/build"
cd "$work/build"
# Only what addr2line needs (bfd, libiberty, libsframe), for i386 PE images, linked statically
# so that it imports nothing but the system's DLLs.
"$work"/binutils-*/configure --host=i686-w64-mingw32 --target=i686-w64-mingw32 \
  --disable-nls --disable-gdb --disable-gdbserver --disable-sim --disable-gprof \
  --disable-gprofng --disable-ld --disable-gold --disable-gas --disable-libctf \
  --disable-plugins --without-zstd --without-debuginfod --disable-werror \
  CC=i686-w64-mingw32-gcc-posix LDFLAGS=-static >configure.log 2>&1 ||
  { cat configure.log >&2; exit 1; }
make -j8 configure-binutils all-bfd all-libiberty all-libsframe >make.log 2>&1 ||
  { tail -n 40 make.log >&2; exit 1; }
make -C binutils -j8 addr2line.exe >>make.log 2>&1 || { tail -n 40 make.log >&2; exit 1; }
mkdir -p "$(dirname "$out")"
cp binutils/addr2line.exe "$out"
