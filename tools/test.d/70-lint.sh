# Lint: no include of the library points up a floor (tools/check-floors.sh), the README and the
# manuals in docs/ agree with the code (tools/check-docs.sh, which builds the native qddiag to
# read its commands), every tracked C and C++ source in the style of .clang-format, and the
# library's POSIX sources and qddiag's clean under .clang-tidy (compile commands of the native
# build; the Win32 files cannot be checked natively). Any finding fails.
set -euo pipefail
if [ ! -f build/native/compile_commands.json ]; then
  cmake --preset native -DQD_WERROR=ON >/dev/null
fi

echo "-- floors"
tools/check-floors.sh

echo "-- docs"
tools/check-docs.sh

echo "-- clang-format"
git ls-files -z '*.c' '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

echo "-- clang-tidy"
git ls-files -z 'src/*.cpp' 'qddiag/*.cpp' ':!:src/platform/win32/*' ':!:qddiag/*_win32.cpp' |
  xargs -0 -n1 -P"$(nproc)" clang-tidy -p build/native --quiet 2> >(grep -v "warnings generated" >&2)
