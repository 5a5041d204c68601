# Packaging, from the client's side. Installs the native and Win32 builds into fresh prefixes
# and checks what lands there; builds the client project tests/consumer against each prefix
# (gcc and clang natively; mingw, and clang for the platform compiler's ABI, for Win32); runs the
# README's build lines exactly as written (P the prefix) on the C and C++ clients, and a C client
# of the platform compiler's ABI linked by hand by lld-link; runs every client in a fresh
# directory, where it checks its own lines in the log beside it, and the installed qddiag on such
# a directory. Checks that a program linked with QDDebugApi.lib imports every export by the DLL's
# own name, that the installed binaries are stripped with their debug information beside them,
# that the installed library holds no test code, that the pkg-config file follows its tree when
# that is moved, and that the DLL's header and its imports agree on Windows XP as its oldest
# Windows. (The examples of the README and docs/ are checked against their files by
# tools/check-docs.sh, in the lint step.)
set -euo pipefail
root=$PWD
version=$(sed -n 's/^project(QDDebugApi VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-consumer.XXXXXX")
wine_up=0
cleanup() {
  if [ "$wine_up" = 1 ]; then qd_wine_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT

# install_preset PRESET PREFIX: builds the library of an earlier step's build directory (made
# here when absent) and installs it into PREFIX.
install_preset() {
  if [ ! -f "build/$1/CMakeCache.txt" ]; then
    cmake --preset "$1" -DQD_WERROR=ON >/dev/null
  fi
  cmake --build --preset "$1" --target QDDebugApi >/dev/null
  cmake --install "build/$1" --prefix "$2" >/dev/null
}

# expect_files PREFIX PATH...: PREFIX holds exactly these files and links, nothing more.
expect_files() {
  local prefix=$1
  shift
  if ! diff <(printf '%s\n' "$@" | sort) <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort)
  then
    echo "unexpected install tree in $prefix (< expected, > installed)" >&2
    return 1
  fi
}

# consumer NAME PREFIX [CMAKE ARGS]: configures and builds tests/consumer against PREFIX.
consumer() {
  local dir=$work/$1 prefix=$2
  shift 2
  cmake -S tests/consumer -B "$dir" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" "$@" >/dev/null
  cmake --build "$dir" >/dev/null
}

# run_posix EXE: runs a copy of EXE alone in a fresh directory, without terminal or display.
run_posix() {
  local dir
  dir=$(mktemp -d "$work/run.XXXXXX")
  cp "$1" "$dir/"
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY setsid -w "./${1##*/}" </dev/null)
  test -s "$dir/QDDIAGNOSTIC.TXT" && test -s "$dir/QDDIAGNOSTIC.INI"
}

# run_wine EXE DLL: runs a copy of EXE under wine in a fresh directory, with the DLL beside it.
run_wine() {
  local dir status=0
  dir=$(mktemp -d "$work/run.XXXXXX")
  cp "$1" "$2" "$dir/"
  (cd "$dir" && wine "./${1##*/}" </dev/null >out.txt 2>err.txt) || status=$?
  cat "$dir/out.txt"
  if [ "$status" != 0 ]; then
    echo "${1##*/} exited with $status under wine" >&2
    cat "$dir/err.txt" >&2
    return 1
  fi
  test -s "$dir/QDDIAGNOSTIC.TXT" && test -s "$dir/QDDIAGNOSTIC.INI"
}

# Names of test code that the shipped library must not hold: test hooks live in the tests.
test_symbols=(FormatLogLine LogLineLength ResetStateForTests ArmSystemCallFault
  SystemCallFaultsFired LogIsHeld)

# split_and_clean NM OBJDUMP FILE KNOWN: FILE is stripped, with a debug link to FILE.debug beside
# it; FILE.debug holds the symbol table (KNOWN, a function of the library, is in it) and none of
# test_symbols.
split_and_clean() {
  local nm=$1 objdump=$2 file=$3 known=$4 symbols found
  "$objdump" -h "$file" | grep -q '\.gnu_debuglink' || { echo "$file has no debug link" >&2; return 1; }
  if "$objdump" -h "$file" | grep -q '\.debug_info'; then
    echo "$file is not stripped" >&2
    return 1
  fi
  symbols=$("$nm" -C "$file.debug")
  grep -q "$known" <<<"$symbols" || { echo "$file.debug has no symbol table" >&2; return 1; }
  found=$(grep -wE "$(IFS='|'; echo "${test_symbols[*]}")" <<<"$symbols" || true)
  if [ -n "$found" ]; then
    echo "test code in the shipped library $file:" >&2
    echo "$found" >&2
    return 1
  fi
}

# readme_lines NAME: the lines of the README's code block after "<!-- build lines: NAME -->".
readme_lines() {
  awk -v mark="<!-- build lines: $1 -->" '
    $0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' README.md
}

# run_readme_lines NAME PREFIX: runs the block's lines as one shell script, as a reader would
# paste them, with P replaced by PREFIX, in a fresh directory holding the consumer check's C and
# C++ clients. Each program a line builds (-o FILE) is run there at once (on Win32 under wine),
# and checks its own log lines.
run_readme_lines() {
  local dir
  dir=$(mktemp -d "$work/readme.XXXXXX")
  cp tests/consumer/main.c tests/consumer/main.cpp tests/consumer/log_check.h "$dir/"
  if [ -z "$(readme_lines "$1")" ]; then
    echo "README.md: no block after <!-- build lines: $1 -->" >&2
    return 1
  fi
  {
    echo 'set -euo pipefail'
    echo 'qd_run_built() {'
    echo '  rm -f QDDIAGNOSTIC.INI QDDIAGNOSTIC.TXT'
    echo '  case $1 in'
    echo '    *.exe) wine "./$1" </dev/null ;;'
    echo '    *) env -u DISPLAY -u WAYLAND_DISPLAY setsid -w "./$1" </dev/null ;;'
    echo '  esac'
    echo '  test -s QDDIAGNOSTIC.TXT && test -s QDDIAGNOSTIC.INI'
    echo '}'
    echo 'set -x'
    readme_lines "$1" | sed -E "s#(^|[ =,]|-I|-L)P/#\\1$2/#g" |
      awk '{ print } match($0, / -o [^ ]+/) { print "qd_run_built " substr($0, RSTART + 4, RLENGTH - 4) }'
  } >"$dir.sh"
  (cd "$dir" && bash "$dir.sh")
}

# qddiag_on_client QDDIAG EXE [wine]: the installed qddiag sets log mode in a fresh directory
# (and on POSIX the engine on: on Win32 the notice box at the start would wait for a person),
# the client runs there, and qddiag reads its log and its profile back.
qddiag_on_client() {
  local qddiag=$1 exe=$2 run=${3:-} dir
  dir=$(mktemp -d "$work/tool.XXXXXX")
  cp "$exe" "$dir/"
  $run "$qddiag" mode log "$dir" >/dev/null 2>&1
  if [ -n "$run" ]; then
    cp "$win32/bin/QDDebugApi.dll" "$dir/"
  else
    "$qddiag" enable "$dir" >/dev/null 2>&1
  fi
  if [ -n "$run" ]; then
    (cd "$dir" && wine "./${exe##*/}" </dev/null >/dev/null 2>&1)
  else
    (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY setsid -w "./${exe##*/}" </dev/null 2>/dev/null)
  fi
  $run "$qddiag" summary "$dir" | grep -qw '^ASSERT  *3'  # the C client's three
  $run "$qddiag" status --json "$dir" | grep -q '"succeeds": true'
}

# oldest_windows DLL: the header of DLL names Windows XP (NT 5.1) as the oldest system and
# subsystem it runs on, and every function it imports is one that tests/consumer/xp-imports.txt
# lists for that DLL (each exported there by Windows XP), by name, never by ordinal.
oldest_windows() {
  local dump header imports extra
  dump=$(i686-w64-mingw32-objdump -p "$1")
  header=$(awk '$1 ~ /^(Major|Minor)(OSystem|Subsystem)Version$/ { print $1 "=" $2 }' <<<"$dump" |
    sort | tr '\n' ' ')
  if [ "$header" != "MajorOSystemVersion=5 MajorSubsystemVersion=5 MinorOSystemVersion=1 MinorSubsystemVersion=1 " ]; then
    echo "$1: the header does not name Windows XP (5.1) as its oldest: $header" >&2
    return 1
  fi
  imports=$(sed -n '/^The Import Tables/,/^The Export Tables/p' <<<"$dump" | awk '
    /^\tDLL Name: / { dll = $3; next }
    /^\tvma: / { inside = 1; next }
    /^$/ || /^ [0-9a-f]/ { inside = 0; next }
    inside && NF >= 3 { print dll, $3; next }
    inside { print dll, "(by ordinal)" $0 }' | sort -u)
  if [ -z "$imports" ]; then
    echo "$1: no import read" >&2
    return 1
  fi
  extra=$(comm -23 <(echo "$imports") <(grep -v '^#' tests/consumer/xp-imports.txt | sort -u))
  if [ -n "$extra" ]; then
    echo "$1 imports what tests/consumer/xp-imports.txt does not list as Windows XP's:" >&2
    echo "$extra" >&2
    return 1
  fi
}

echo "-- native install"
native=$work/native
install_preset native "$native"
expect_files "$native" include/QDDebugApi.h include/QDDebugApi/posix_host.h \
  lib/libQDDebugApi.so "lib/libQDDebugApi.so.$major" \
  "lib/libQDDebugApi.so.$version" "lib/libQDDebugApi.so.$version.debug" \
  lib/pkgconfig/QDDebugApi.pc bin/qddiag bin/qddiag.debug \
  lib/cmake/QDDebugApi/QDDebugApiConfig.cmake lib/cmake/QDDebugApi/QDDebugApiConfigVersion.cmake
split_and_clean nm objdump "$native/lib/libQDDebugApi.so.$version" "qd::LogMessage"
split_and_clean nm objdump "$native/bin/qddiag" "qddiag::ParseLogLine"
test "$(readlink "$native/lib/libQDDebugApi.so")" = "libQDDebugApi.so.$major"
test "$(readlink "$native/lib/libQDDebugApi.so.$major")" = "libQDDebugApi.so.$version"
readelf -d "$native/lib/libQDDebugApi.so.$version" | grep -q "SONAME.*\[libQDDebugApi.so.$major\]"

for cc in gcc clang; do
  cxx=g++
  [ "$cc" = clang ] && cxx=clang++
  echo "-- native consumer, $cc"
  consumer "native-$cc" "$native" -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx"
  run_posix "$work/native-$cc/consumer_c"
  run_posix "$work/native-$cc/consumer_cxx"
done

test "$(PKG_CONFIG_PATH=$native/lib/pkgconfig pkg-config --modversion QDDebugApi)" = "$version"
echo "-- the pkg-config file of a moved install tree names the moved tree"
cp -a "$native" "$work/moved"
for dir in includedir libdir; do
  found=$(PKG_CONFIG_PATH=$work/moved/lib/pkgconfig pkg-config --variable=$dir QDDebugApi)
  case $dir in includedir) want=$work/moved/include ;; *) want=$work/moved/lib ;; esac
  test "$(cd "$found" && pwd -P)" = "$(cd "$want" && pwd -P)"
done
echo "-- the README's POSIX build lines, as written"
run_readme_lines POSIX "$native"
echo "-- the installed qddiag on a client's folder"
qddiag_on_client "$native/bin/qddiag" "$work/native-gcc/consumer_c"

echo "-- sample host module from the installed headers only"
mkdir "$work/host"
for std in c99 c11; do
  cc -std=$std -Wall -Wextra -pedantic -Werror -fsyntax-only -I"$native/include" \
    -include QDDebugApi/posix_host.h -x c /dev/null
done
c++ -std=c++17 -Wall -Wextra -Werror -fPIC -shared -fvisibility=hidden -I"$native/include" \
  examples/korax17/korax17.cpp -o "$work/host/libKORAX17.so"
nm -D --defined-only "$work/host/libKORAX17.so" | grep -q " T NotifyEngineNotify$"

echo "-- win32 install"
win32=$work/win32
install_preset win32 "$win32"
expect_files "$win32" include/QDDebugApi.h bin/QDDebugApi.dll bin/QDDebugApi.dll.debug \
  bin/qddiag.exe bin/qddiag.exe.debug lib/libQDDebugApi.dll.a \
  lib/QDDebugApi.lib lib/cmake/QDDebugApi/QDDebugApiConfig.cmake \
  lib/cmake/QDDebugApi/QDDebugApiConfigVersion.cmake lib/cmake/QDDebugApi/mingw-i686.cmake
split_and_clean i686-w64-mingw32-nm i686-w64-mingw32-objdump "$win32/bin/QDDebugApi.dll" \
  "qd::LogMessage"
split_and_clean i686-w64-mingw32-nm i686-w64-mingw32-objdump "$win32/bin/qddiag.exe" \
  "qddiag::ParseLogLine"

echo "-- QDDebugApi.dll says it runs on Windows XP and later, and imports only what XP exports"
oldest_windows "$win32/bin/QDDebugApi.dll"

echo "-- a native (64-bit) project does not take the 32-bit package"
if cmake -S tests/consumer -B "$work/mismatch" -G Ninja -DCMAKE_PREFIX_PATH="$win32" \
  >"$work/mismatch.log" 2>&1; then
  echo "the Win32 package was accepted by a native build" >&2
  exit 1
fi
grep -q "QDDebugApiConfig.cmake, version: $version (32bit)" "$work/mismatch.log"

echo "-- win32 consumer, mingw, with the toolchain file of the install (nothing of the source tree)"
consumer win32-mingw "$win32" -DCMAKE_TOOLCHAIN_FILE="$win32/lib/cmake/QDDebugApi/mingw-i686.cmake"

echo "-- win32 consumer, clang for the MSVC ABI through the CMake package"
consumer win32-msvc "$win32" -DCMAKE_TOOLCHAIN_FILE="$root/tests/consumer/clang-msvc-i686.cmake"
echo "-- win32 C client for the MSVC ABI linked by hand by lld-link at its default settings"
msvc=$work/msvc
mkdir "$msvc"
msvc_cc() {
  clang --target=i686-pc-windows-msvc -std=c11 -O2 -Wall -Wextra -pedantic -Werror -fno-builtin \
    -I"$win32/include" "$@"
}
msvc_cc -c tests/consumer/msvc_client.c -o "$msvc/msvc_client.obj"
# What the C runtime would define: floating point's marker, memcpy and the stack probe.
msvc_cc -c tests/consumer/msvc_runtime.c -o "$msvc/msvc_runtime.obj"
llvm-dlltool -k -m i386 -d tests/consumer/kernel32.def -l "$msvc/kernel32.lib"
lld-link -entry:Start -subsystem:console -nodefaultlib -out:"$msvc/consumer_msvc_hand.exe" \
  "$msvc/msvc_client.obj" "$msvc/msvc_runtime.obj" "$win32/lib/QDDebugApi.lib" \
  "$msvc/kernel32.lib"

echo "-- QDDebugApi.lib imports every export by the DLL's own name, with its hint"
# header_check.c calls every function and reads the variable; the program is linked, not run.
msvc_cc -c tests/consumer/header_check.c -o "$msvc/every_export.obj"
lld-link -entry:HeaderCheckC -subsystem:console -nodefaultlib -out:"$msvc/every_export.exe" \
  "$msvc/every_export.obj" "$msvc/msvc_runtime.obj" "$win32/lib/QDDebugApi.lib"
# "hint name" of each import from QDDebugApi.dll, and "index name" of the DLL's name table.
imports=$(llvm-objdump -p "$msvc/every_export.exe" |
  awk '/DLL Name:/ { dll = $3 } dll == "QDDebugApi.dll" && /^ +[0-9]+ +[^ ]+$/ { print $1, $2 }' |
  sort)
exports=$(i686-w64-mingw32-objdump -p "$win32/bin/QDDebugApi.dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | sort)
if [ "$imports" != "$exports" ] || [ "$(wc -l <<<"$exports")" != 19 ]; then
  echo "imports of every_export.exe differ from the DLL's export name table:" >&2
  diff <(echo "$imports") <(echo "$exports") >&2 || true
  exit 1
fi

# shellcheck source=tools/wine-env.sh
. tools/wine-env.sh
qd_wine_prefix
qd_wine_start || true # fails only when a server is up already, which serves as well
wine_up=1
dll=$win32/bin/QDDebugApi.dll
for exe in consumer_c consumer_cxx consumer_dynload; do
  run_wine "$work/win32-mingw/$exe.exe" "$dll"
done
run_wine "$work/win32-msvc/consumer_msvc.exe" "$dll"
run_wine "$msvc/consumer_msvc_hand.exe" "$dll"
echo "-- the README's Win32 build lines, as written"
run_readme_lines Win32 "$win32"
echo "-- the installed qddiag.exe on a client's folder"
qddiag_on_client "$win32/bin/qddiag.exe" "$work/win32-mingw/consumer_c.exe" wine
echo "-- consumers passed"
