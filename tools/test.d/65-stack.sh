# Call stacks across the platforms, with the builds of the earlier steps: the Win32 chain
# client (mingw, DWARF that DbgHelp does not read) run under wine, its module+offset frames then
# resolved on this machine by the native qddiag log --symbolize; a mingw C++ client's frames
# named and demangled by the native qddiag and by qddiag.exe under wine with mingw's
# addr2line.exe (tools/mingw-addr2line.sh), and qddiag.exe failing where it has no symbolizer;
# and a client of the platform compiler's ABI (clang for i686-pc-windows-msvc, lld-link /DEBUG)
# whose frames DbgHelp names from its program database, with frame pointers and without, in the
# library and, for a run without its program database, in qddiag.exe afterwards.
set -euo pipefail
root=$PWD
work=$(mktemp -d "${TMPDIR:-/tmp}/qd-stack.XXXXXX")
wine_up=0
cleanup() {
  if [ "$wine_up" = 1 ]; then qd_wine_stop; fi
  rm -rf "$work"
}
trap cleanup EXIT

for preset in native win32; do
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" -DQD_WERROR=ON >/dev/null
  fi
done
cmake --build --preset native --target qddiag >/dev/null
cmake --build --preset win32 --target qd_stack_client qd_stack_client_cxx QDDebugApi qddiag \
  >/dev/null
tools/mingw-addr2line.sh "$root/build/tools/addr2line.exe"
qddiag=$root/build/native/qddiag/qddiag
dll=$root/build/win32/src/QDDebugApi.dll

# shellcheck source=tools/wine-env.sh
. tools/wine-env.sh
qd_wine_prefix
qd_wine_start || true # fails only when a server is up already, which serves as well
wine_up=1

# run_client EXE [FILES...]: runs EXE under wine in a fresh folder with the DLL and FILES beside
# it and a profile asking for stacks; prints the folder.
run_client() {
  local exe=$1 dir
  shift
  dir=$(mktemp -d "$work/run.XXXXXX")
  cp "$exe" "$dll" "$@" "$dir/"
  printf '[DIAGNOSTIC_OPTIONS]\r\nDIAGNOSTIC_ENABLE=0\r\nDIAGNOSTIC_MODE=1\r\nDIAGNOSTIC_STACK=1\r\n' \
    >"$dir/QDDIAGNOSTIC.INI"
  if ! (cd "$dir" && wine "./${exe##*/}" </dev/null >out.txt 2>err.txt); then
    echo "${exe##*/} failed under wine" >&2
    cat "$dir/err.txt" >&2
    return 1
  fi
  echo "$dir"
}

# expect_frame LOG N FUNCTION FILE LINE: frame N of the log names FUNCTION at FILE:LINE (the
# log's line ends are CR LF or LF).
expect_frame() {
  if ! tr -d '\r' <"$1" | grep -Eq "^    #$2 0x[0-9a-f]+ [^ ]+\+0x[0-9a-f]+ $3 ([^ ]*[/\\\\])?$4:$5( |\$)"; then
    echo "frame #$2 is not $3 at $4:$5 in $1:" >&2
    cat "$1" >&2
    return 1
  fi
}

echo "-- mingw client under wine, symbolized afterwards by qddiag log --symbolize"
client=$root/build/win32/tests/stack/qd_stack_client.exe
dir=$(run_client "$client")
read -r _ leaf middle outer < <(grep '^lines ' "$dir/out.txt" | tr -d '\r')
mkdir "$work/modules"
cp "$client" "$work/modules/"
"$qddiag" log --symbolize --modules "$work/modules" "$dir" >"$work/symbolized.txt"
expect_frame "$work/symbolized.txt" 0 ChainLeaf stack_client.c "$leaf"
expect_frame "$work/symbolized.txt" 1 ChainMiddle stack_client.c "$middle"
expect_frame "$work/symbolized.txt" 2 ChainOuter stack_client.c "$outer"
"$qddiag" log --json --symbolize --modules "$work/modules" "$dir" | grep -q '"symbolized": true'

# expect_in FILE TEXT: FILE holds TEXT.
expect_in() {
  if ! tr -d '\r' <"$1" | grep -qF -- "$2"; then
    echo "no \"$2\" in $1:" >&2
    cat "$1" >&2
    return 1
  fi
}

echo "-- a mingw C++ client, named and demangled by qddiag and by qddiag.exe under wine"
client=$root/build/win32/tests/stack/qd_stack_client_cxx.exe
dir=$(run_client "$client")
read -r _ parse fill < <(grep '^lines ' "$dir/out.txt" | tr -d '\r')
mkdir "$work/cxx-modules"
cp "$client" "$work/cxx-modules/"
# qddiag.exe with mingw's addr2line.exe beside it, and nothing else to symbolize with.
tool=$work/tool
mkdir "$tool"
cp build/win32/qddiag/qddiag.exe build/tools/addr2line.exe "$tool/"
modules_w=$(winepath -w "$work/cxx-modules")
dir_w=$(winepath -w "$dir")
"$qddiag" log --symbolize --modules "$work/cxx-modules" "$dir" >"$work/cxx-native.txt"
"$qddiag" log --json --symbolize --modules "$work/cxx-modules" "$dir" >"$work/cxx-native.json"
wine "$tool/qddiag.exe" log --symbolize --modules "$modules_w" "$dir_w" </dev/null \
  >"$work/cxx-wine.txt"
wine "$tool/qddiag.exe" log --json --symbolize --modules "$modules_w" "$dir_w" </dev/null \
  >"$work/cxx-wine.json"
for out in "$work/cxx-native.txt" "$work/cxx-wine.txt"; do
  expect_frame "$out" 0 'parse_count\(char const\*\)' cxx_stack_client.cpp "$parse"
  expect_frame "$out" 1 'Grid<char const\*>::Fill\(char const\*\)( \[clone [^]]*\])?' \
    cxx_stack_client.cpp "$fill"
done
for out in "$work/cxx-native.json" "$work/cxx-wine.json"; do
  expect_in "$out" '"function": "parse_count(char const*)"'
done
echo "-- qddiag.exe without a symbolizer names no frame, says why and fails"
rm "$tool/addr2line.exe"
status=0
wine "$tool/qddiag.exe" log --symbolize --modules "$modules_w" "$dir_w" </dev/null \
  >/dev/null 2>"$work/none.err" || status=$?
test "$status" = 1 || { echo "qddiag.exe ended with $status, not 1" >&2; exit 1; }
expect_in "$work/none.err" "neither llvm-symbolizer nor addr2line was found beside qddiag.exe or on the PATH"
expect_in "$work/none.err" "--symbolize named no frame"

echo "-- the platform compiler's client with its program database"
kernel32=$work/kernel32.lib
llvm-dlltool -k -m i386 -d tests/consumer/kernel32.def -l "$kernel32"
source=tests/stack/msvc_stack_client.c
line_of() { grep -n "void $1(int v)" "$source" | cut -d: -f1; }
for framepointers in -fno-omit-frame-pointer -fomit-frame-pointer; do
  out=$work/msvc$framepointers
  mkdir "$out"
  clang --target=i686-pc-windows-msvc -std=c11 -O2 -g -gcodeview "$framepointers" -Wall \
    -Wextra -Werror -fno-builtin -Iinclude -c "$source" -o "$out/client.obj"
  lld-link -debug -pdb:"$out/msvc_stack_client.pdb" -entry:Start -subsystem:console \
    -nodefaultlib -out:"$out/msvc_stack_client.exe" "$out/client.obj" \
    build/win32/src/QDDebugApi.lib "$kernel32"
  dir=$(run_client "$out/msvc_stack_client.exe" "$out/msvc_stack_client.pdb")
  log=$dir/QDDIAGNOSTIC.TXT
  expect_frame "$log" 0 ChainLeaf msvc_stack_client.c "$(line_of ChainLeaf)"
  if [ "$framepointers" = -fno-omit-frame-pointer ]; then
    expect_frame "$log" 1 ChainMiddle msvc_stack_client.c "$(line_of ChainMiddle)"
    expect_frame "$log" 2 ChainOuter msvc_stack_client.c "$(line_of ChainOuter)"
  fi
done
echo "-- run without its program database, named afterwards by qddiag.exe through DbgHelp"
out=$work/msvc-fno-omit-frame-pointer
mkdir "$work/pdb-modules"
mv "$out/msvc_stack_client.pdb" "$work/pdb-modules/"
cp "$out/msvc_stack_client.exe" "$work/pdb-modules/"
dir=$(run_client "$out/msvc_stack_client.exe")
if tr -d '\r' <"$dir/QDDIAGNOSTIC.TXT" | grep -q '^    #0 .* ChainLeaf'; then
  echo "the run without its program database named its frames" >&2
  exit 1
fi
wine "$tool/qddiag.exe" log --symbolize --modules "$(winepath -w "$work/pdb-modules")" \
  "$(winepath -w "$dir")" </dev/null >"$work/pdb.txt"
expect_frame "$work/pdb.txt" 0 ChainLeaf msvc_stack_client.c "$(line_of ChainLeaf)"
echo "-- stacks passed"
