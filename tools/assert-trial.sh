#!/usr/bin/env bash
# A trial of QD_ASSERT where the C library's assert stood, on a code base nobody here wrote:
# libyaml (99 asserts in its sources) from Debian's source package, its own sources untouched.
# Its assert goes to the engine through one line, #define assert(e) QD_ASSERT(e), in an
# assert.h of ours that the include path finds before the system's; the library and its test
# programs are built with CMake against the native build of this tree, then run with the engine
# enabled in log mode: its test suite (ctest: version, reader), its own test drivers over its
# example and regression inputs, and one misuse of its API that the library asserts against
# (an input set twice on one parser). Prints what the assertions logged, and fails unless every
# assert became a QD_ASSERT, the suite passed, the suite's assertions all held, and the misuse
# was logged with the library's file and line.
#
# It needs the network (Debian's source archive, through apt-get with a sources list of its own
# in a temporary directory: the machine's apt configuration is not touched) and dpkg-source
# (dpkg-dev), so it is not part of tools/test-all.sh. Rerun it by hand:
#   tools/assert-trial.sh            (QD_TRIAL_KEEP=DIR keeps the work folder in DIR)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
suite=${QD_TRIAL_SUITE:-bookworm}

work=$(mktemp -d "${TMPDIR:-/tmp}/qd-assert-trial.XXXXXX")
cleanup() {
  if [ -n "${QD_TRIAL_KEEP:-}" ]; then
    mkdir -p "$QD_TRIAL_KEEP" && cp -a "$work/." "$QD_TRIAL_KEEP/"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "-- the library and qddiag, natively"
cmake --preset native >/dev/null
cmake --build --preset native --target QDDebugApi qddiag >/dev/null
lib=$root/build/native/src
qddiag=$root/build/native/qddiag/qddiag

echo "-- libyaml's source package from Debian ($suite)"
mkdir -p "$work/apt/lists/partial" "$work/source"
echo "deb-src http://deb.debian.org/debian $suite main" >"$work/apt/sources.list"
apt_own=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
  -o Dir::State::Lists="$work/apt/lists" -o APT::Sandbox::User=root)
apt-get "${apt_own[@]}" -qq update
(cd "$work/source" && apt-get "${apt_own[@]}" -qq source --download-only libyaml >/dev/null)
dpkg-source -x "$work"/source/libyaml_*.dsc "$work/libyaml" >/dev/null
asserts=$(cat "$work"/libyaml/src/*.c | grep -c '\bassert(' || true)
echo "   $(basename "$work"/source/libyaml_*.dsc .dsc): $asserts asserts in src/"

echo "-- assert onto QD_ASSERT: one line, in an assert.h found before the system's"
mkdir "$work/shim"
cat >"$work/shim/assert.h" <<'EOF'
#include <QDDebugApi.h>
#define assert(e) QD_ASSERT(e)
EOF
# The macros report once the engine is initialised, and a program calls QDDebugInit at its
# start; libyaml's programs do not, so one object linked into each does it for them.
cat >"$work/shim/start.c" <<'EOF'
#include <QDDebugApi.h>
__attribute__((constructor)) static void StartDiagnostics(void) { QDDebugInit(false); }
EOF
cc -c -I"$root/include" "$work/shim/start.c" -o "$work/shim/start.o"
# The misuse: the input of one parser set twice, which libyaml asserts against.
cat >"$work/shim/misuse.c" <<'EOF'
#include <yaml.h>
int main(void) {
    static const unsigned char text[] = "a: 1\n";
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return 1;
    yaml_parser_set_input_string(&parser, text, sizeof text - 1);
    yaml_parser_set_input_string(&parser, text, sizeof text - 1);
    yaml_parser_delete(&parser);
    return 0;
}
EOF

echo "-- libyaml built with it"
link=("$work/shim/start.o" "-L$lib" -lQDDebugApi "-Wl,-rpath,$lib")
cmake -S "$work/libyaml" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="-I$work/shim -I$root/include" -DCMAKE_C_STANDARD_LIBRARIES="${link[*]}" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$work/configure.log"
cmake --build "$work/build" -j8 >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; exit 1; }
cc -I"$work/libyaml/include" "$work/shim/misuse.c" -o "$work/build/misuse" \
  -L"$work/build" -lyaml "${link[@]}"
# Every assert is now a QD_ASSERT: preprocessed as it was compiled, each source reads the
# engine's flag once for each of its asserts, besides the header's declaration of it (an assert
# that cannot fail, such as libyaml's assert(1), is then dropped by the compiler, as the C
# library's own would be).
expanded=0
for source in "$work"/libyaml/src/*.c; do
  flags=$(sed -n "s|.*\"command\": \"\(.*\) -o [^ ]* -c ${source}\".*|\1|p" \
    "$work/build/compile_commands.json" | sed 's/^[^ ]* //')
  reads=$(eval "cc $flags -E $source" | grep -o 'g_bQDDebugEnable' | wc -l)
  expanded=$((expanded + reads - 1))
done
echo "   $expanded of its $asserts asserts expand to QD_ASSERT"
[ "$expanded" = "$asserts" ]

# run DIR PROGRAM [ARGS]: PROGRAM of the build in DIR, where the profile enables the engine in
# log mode, without terminal or display (the notice of an enabled engine goes to stderr).
run() {
  local dir=$1
  shift
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY setsid -w "$@" </dev/null)
}
enable() {
  printf '[DIAGNOSTIC_OPTIONS]\nDIAGNOSTIC_ENABLE=1\nDIAGNOSTIC_MODE=1\n' >"$1/QDDIAGNOSTIC.INI"
  rm -f "$1/QDDIAGNOSTIC.TXT"
}

echo "-- its test suite and its test drivers, with the engine enabled"
enable "$work/build"
(cd "$work/build" && env -u DISPLAY -u WAYLAND_DISPLAY setsid -w ctest --output-on-failure \
  </dev/null 2>"$work/ctest.err") | tail -3
# The drivers read every example (valid YAML) and the regression input (invalid: it once
# crashed the parser, and is now to be refused without harm).
examples=("$work"/libyaml/examples/*.yaml)
regressions=("$work"/libyaml/regression-inputs/*)
for driver in run-scanner run-parser run-loader run-emitter run-dumper; do
  run "$work/build" "./$driver" "${examples[@]}" "${regressions[@]}" >"$work/$driver.out" \
    2>"$work/$driver.err"
  good=$(grep -cE ': (SUCCESS|PASSED)' "$work/$driver.out" || true)
  echo "   $driver: $good of $((${#examples[@]} + ${#regressions[@]})) inputs passed (each example must)"
  [ "$good" -ge "${#examples[@]}" ]
done
for input in "${examples[@]}" "${regressions[@]}"; do
  status=0
  run "$work/build" ./run-parser-test-suite "$input" >>"$work/events.out" \
    2>>"$work/events.err" || status=$?
  [ "$status" -lt 128 ]  # refused or read, never killed
done
echo "   run-parser-test-suite: $(grep -c '^+STR' "$work/events.out") streams of events"
logged=$(grep -c ' MESSAGE: ' "$work/build/QDDIAGNOSTIC.TXT" || true)
echo "   the suite's assertions logged $logged lines"
if [ "$logged" != 0 ]; then
  sed -n '/ MESSAGE: /p' "$work/build/QDDIAGNOSTIC.TXT"
  "$qddiag" summary "$work/build" || true
fi

echo "-- the misuse, with the engine enabled"
mkdir "$work/misuse"
cp "$work/build/misuse" "$work/misuse/"
enable "$work/misuse"
run "$work/misuse" ./misuse 2>"$work/misuse.err"
sed -n '/ MESSAGE: /p' "$work/misuse/QDDIAGNOSTIC.TXT"
grep -q "ASSERT    1, .*/src/api.c, line [0-9]*\. MESSAGE: !parser->read_handler" \
  "$work/misuse/QDDIAGNOSTIC.TXT"
"$qddiag" summary "$work/misuse"
[ "$logged" = 0 ]
echo "-- trial passed"
