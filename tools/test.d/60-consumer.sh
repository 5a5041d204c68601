# Packaging, from the client's side. Installs the native and Win32 builds into fresh prefixes
# and checks what lands there; builds the client project tests/consumer against each prefix
# (gcc and clang natively, mingw for Win32), plus a C client linked by hand (pkg-config on
# POSIX, the import library on Win32); runs every client in a fresh directory, where it checks
# its own lines in the log beside it. Also keeps the examples of docs/using.md equal to the
# files they are taken from.
set -euo pipefail
root=$PWD
version=$(sed -n 's/^project(QDDebugApi VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
major=${version%%.*}
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-consumer.XXXXXX")
wine_up=0
cleanup() {
  if [ "$wine_up" = 1 ]; then qd_wine_stop; fi
  tools/remove-lock-objects.sh "$work"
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

# Every fenced block after a line "<!-- from: PATH -->" in docs/using.md is found, line for line,
# in PATH.
check_docs() {
  awk -v root="$root" '
    function slurp(path,   text, line) {
      text = ""
      while ((getline line < path) > 0) text = text line "\n"
      close(path)
      return text
    }
    !inside && /^<!-- from: [^ ]+ -->$/ { source = $3; next }
    !inside && source != "" && /^```/ { inside = 1; block = ""; next }
    inside && /^```$/ {
      if (index(slurp(root "/" source), block) == 0) {
        print FILENAME ": this example is not in " source ":\n" block > "/dev/stderr"
        bad = 1
      }
      count++; inside = 0; source = ""; next
    }
    inside { block = block $0 "\n" }
    END {
      if (count == 0) { print FILENAME ": no example marked <!-- from: PATH -->" > "/dev/stderr"; exit 1 }
      exit bad
    }' docs/using.md README.md
}

echo "-- docs/using.md examples"
check_docs

echo "-- native install"
native=$work/native
install_preset native "$native"
expect_files "$native" include/QDDebugApi.h include/QDDebugApi/posix_host.h \
  lib/libQDDebugApi.so "lib/libQDDebugApi.so.$major" \
  "lib/libQDDebugApi.so.$version" lib/pkgconfig/QDDebugApi.pc \
  lib/cmake/QDDebugApi/QDDebugApiConfig.cmake lib/cmake/QDDebugApi/QDDebugApiConfigVersion.cmake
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

echo "-- native C client through pkg-config"
export PKG_CONFIG_PATH=$native/lib/pkgconfig
test "$(pkg-config --modversion QDDebugApi)" = "$version"
mkdir "$work/pc"
# shellcheck disable=SC2046 # the flags are words
cc -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/main.c -o "$work/pc/consumer_pc" \
  $(pkg-config --cflags --libs QDDebugApi) -Wl,-rpath,"$(pkg-config --variable=libdir QDDebugApi)"
run_posix "$work/pc/consumer_pc"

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
expect_files "$win32" include/QDDebugApi.h bin/QDDebugApi.dll lib/libQDDebugApi.dll.a \
  lib/cmake/QDDebugApi/QDDebugApiConfig.cmake lib/cmake/QDDebugApi/QDDebugApiConfigVersion.cmake

echo "-- a native (64-bit) project does not take the 32-bit package"
if cmake -S tests/consumer -B "$work/mismatch" -G Ninja -DCMAKE_PREFIX_PATH="$win32" \
  >"$work/mismatch.log" 2>&1; then
  echo "the Win32 package was accepted by a native build" >&2
  exit 1
fi
grep -q "QDDebugApiConfig.cmake, version: $version (32bit)" "$work/mismatch.log"

echo "-- win32 consumer, mingw"
consumer win32-mingw "$win32" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
echo "-- win32 C client linked by hand with the import library"
mkdir "$work/hand"
i686-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -pedantic -Werror tests/consumer/main.c \
  -I"$win32/include" "$win32/lib/libQDDebugApi.dll.a" -o "$work/hand/consumer_hand.exe"

# shellcheck source=tools/wine-env.sh
. tools/wine-env.sh
qd_wine_prefix
qd_wine_start || true # fails only when a server is up already, which serves as well
wine_up=1
dll=$win32/bin/QDDebugApi.dll
for exe in consumer_c consumer_cxx consumer_dynload; do
  run_wine "$work/win32-mingw/$exe.exe" "$dll"
done
run_wine "$work/hand/consumer_hand.exe" "$dll"
echo "-- consumers passed"
