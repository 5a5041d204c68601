#!/usr/bin/env bash
# Installs what the build, the tests and the demo need on Debian 12, when it is missing, and
# prepares the wine prefix for the Win32 tests. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

# --native: only what the POSIX build and the demo need. libdw-dev: the headers of elfutils'
# libdw (and libdw1 itself), which the library loads at run time to name the frames of a call
# stack; the tests check those names. g++-multilib: the 32-bit build of the library beside the
# 64-bit one (tests/m32), whose processes the tests run against 64-bit ones sharing the locks.
native=(cmake ninja-build g++ g++-multilib libgtest-dev googletest libdw-dev)
# xvfb, zenity and xdotool put the real Linux box on a display of each test's own and press it.
# lld (lld-link) and llvm (llvm-dlltool, llvm-readobj, llvm-nm, llvm-objdump) build and check
# the client of the platform compiler's ABI and the import library it links; that library is
# written by a perl script, and perl-base is part of every Debian system. libbenchmark-dev,
# libspdlog-dev and valgrind are the benchmarks' (tools/bench.sh, tools/bench-ir.sh).
# binutils-source is GNU binutils' source, from which tools/mingw-addr2line.sh builds mingw's
# addr2line.exe for qddiag.exe --symbolize under wine (Debian ships none for Windows).
packages=("${native[@]}" clang clang-format clang-tidy libclang-rt-dev libbenchmark-dev
  libspdlog-dev valgrind pkg-config g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev
  binutils-mingw-w64-i686 binutils-source wine wine32:i386 lld llvm xvfb zenity xdotool)
if [ "${1:-}" = "--native" ]; then
  packages=("${native[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo_cmd[@]}" dpkg --add-architecture i386
  fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" </dev/null
fi

if [ "${1:-}" != "--native" ]; then
  # shellcheck source=tools/wine-env.sh
  . tools/wine-env.sh
  qd_wine_prefix
fi
