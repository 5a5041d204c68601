# Crashes of Win32 clients under wine with the builds of the earlier steps (the mingw client's
# table is the win32 step's ctest): a client of the platform compiler's ABI (clang for
# i686-pc-windows-msvc, lld-link /DEBUG) whose access violation and stack overflow end as they do
# without DIAGNOSTIC_CRASH and leave their record, its frames named from the program database;
# and the minidump of DIAGNOSTIC_CRASH=2, of that client and of the mingw one, read back by
# LLVM's reader of minidumps (obj2yaml): the exception of the crashed thread, that thread among
# the threads, the client and the library among the modules.
set -euo pipefail
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-crash.XXXXXX")
wine_up=0
cleanup() {
  if [ "$wine_up" = 1 ]; then qd_wine_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f build/win32/CMakeCache.txt ]; then
  cmake --preset win32 -DQD_WERROR=ON >/dev/null
fi
cmake --build --preset win32 --target qd_crash_client QDDebugApi >/dev/null
dll=$root/build/win32/src/QDDebugApi.dll
mingw_client=$root/build/win32/tests/crash/qd_crash_client.exe
obj2yaml=$(command -v obj2yaml || command -v obj2yaml-14)

# shellcheck source=tools/wine-env.sh
. tools/wine-env.sh
qd_wine_prefix
qd_wine_start || true # fails only when a server is up already, which serves as well
wine_up=1

echo "-- the platform compiler's client"
kernel32=$work/kernel32.lib
llvm-dlltool -k -m i386 -d tests/crash/kernel32.def -l "$kernel32"
source=tests/crash/msvc_crash_client.c
clang --target=i686-pc-windows-msvc -std=c11 -O2 -g -gcodeview -fno-omit-frame-pointer -Wall \
  -Wextra -Werror -fno-builtin -Iinclude -c "$source" -o "$work/client.obj"
lld-link -debug -pdb:"$work/msvc_crash_client.pdb" -entry:Start -subsystem:console \
  -nodefaultlib -out:"$work/msvc_crash_client.exe" "$work/client.obj" \
  build/win32/src/QDDebugApi.lib "$kernel32"
msvc_client=$work/msvc_crash_client.exe

# run_client EXE WAY KEY [FILES...]: runs EXE WAY under wine in a fresh folder with the DLL and
# FILES beside it and DIAGNOSTIC_CRASH=KEY in its profile ("" for none); prints the folder. Its
# exit status is in the folder's "status".
run_client() {
  local exe=$1 way=$2 key=$3 dir status=0
  shift 3
  dir=$(mktemp -d "$work/run.XXXXXX")
  cp "$exe" "$dll" "$@" "$dir/"
  {
    printf '[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\nDIAGNOSTIC_MODE=1\r\n'
    if [ -n "$key" ]; then printf 'DIAGNOSTIC_CRASH=%s\r\n' "$key"; fi
  } >"$dir/QDDIAGNOSTIC.INI"
  (cd "$dir" && wine "./${exe##*/}" "$way" </dev/null >out.txt 2>err.txt) || status=$?
  echo "$status" >"$dir/status"
  echo "$dir"
}

fail() {
  echo "$1" >&2
  shift
  for f in "$@"; do
    echo "--- $f" >&2
    tr -d '\r' <"$f" >&2
  done
  exit 1
}

# expect_record DIR TEXT FUNCTION: the log of DIR holds one CRASH record, with TEXT, whose
# frame #0 names FUNCTION (nothing when FUNCTION is empty).
expect_record() {
  local log=$1/QDDIAGNOSTIC.TXT
  [ "$(tr -d '\r' <"$log" | grep -c ' CRASH ')" = 1 ] || fail "not one CRASH record" "$log"
  tr -d '\r' <"$log" | grep -q " CRASH    1, .*, line 0\. MESSAGE: $2" ||
    fail "the record does not say: $2" "$log"
  if [ -n "$3" ]; then
    tr -d '\r' <"$log" | grep -Eq "^    #0 0x[0-9a-f]+ [^ ]+\+0x[0-9a-f]+ $3 " ||
      fail "frame #0 is not $3" "$log"
  fi
}

for way in access-violation stack-overflow; do
  without=$(run_client "$msvc_client" "$way" "")
  with=$(run_client "$msvc_client" "$way" 1 "$work/msvc_crash_client.pdb")
  [ "$(cat "$with/status")" = "$(cat "$without/status")" ] ||
    fail "$way: status $(cat "$with/status") with the key, $(cat "$without/status") without" \
      "$with/err.txt"
  if tr -d '\r' <"$without/QDDIAGNOSTIC.TXT" | grep -q ' CRASH '; then
    fail "$way: a record without the key" "$without/QDDIAGNOSTIC.TXT"
  fi
done
expect_record "$with" 'EXCEPTION_STACK_OVERFLOW (0xC00000FD) at 0x' Recurse
with=$(run_client "$msvc_client" access-violation 1 "$work/msvc_crash_client.pdb")
expect_record "$with" 'EXCEPTION_ACCESS_VIOLATION (0xC0000005) writing 0x00000000' \
  CrashByNullWrite

# expect_dump DIR CODE: the minidump beside the log, named in the record, as obj2yaml reads it.
expect_dump() {
  local dir=$1 code=$2 yaml thread
  yaml=$dir/dump.yaml
  tr -d '\r' <"$dir/QDDIAGNOSTIC.TXT" | grep -q '; minidump .*QDDIAGNOSTIC\.DMP$' ||
    fail "the record does not name the minidump" "$dir/QDDIAGNOSTIC.TXT"
  "$obj2yaml" "$dir/QDDIAGNOSTIC.DMP" >"$yaml" || fail "obj2yaml cannot read the minidump"
  thread=$(tr -d '\r' <"$dir/out.txt" | sed -n 's/.*thread \([0-9a-f]*\).*/\1/p' | head -1)
  [ -n "$thread" ] || fail "the client did not say its thread" "$dir/out.txt"
  thread=$(printf '%X' "$((16#$thread))")
  awk '/- Type: +Exception$/ { inside = 1; next } /- Type:/ { inside = 0 } inside' "$yaml" \
    >"$dir/exception.yaml"
  grep -Eq "Thread ID: +0x$thread\$" "$dir/exception.yaml" ||
    fail "the exception is not thread 0x$thread's" "$dir/exception.yaml"
  grep -Eq "Exception Code: +$code\$" "$dir/exception.yaml" ||
    fail "the exception is not $code" "$dir/exception.yaml"
  grep -Eq "^      - Thread Id: +0x$thread\$" "$yaml" ||
    fail "thread 0x$thread is not among the threads" "$yaml"
  for module in "$(basename "$(ls "$dir"/*.exe)")" QDDebugApi.dll; do
    grep -Eq "Module Name: +'.*\\\\$module'" "$yaml" || fail "no module $module" "$yaml"
  done
}

echo "-- the minidumps, read by obj2yaml"
for client in "$msvc_client" "$mingw_client"; do
  for way in access-violation stack-overflow; do
    dir=$(run_client "$client" "$way" 2)
    case $way in
      access-violation) expect_dump "$dir" 0xC0000005 ;;
      stack-overflow) expect_dump "$dir" 0xC00000FD ;;
    esac
  done
done
echo "-- crashes passed"
