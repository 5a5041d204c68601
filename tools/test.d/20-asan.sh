# The whole POSIX suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cmake --preset asan -DQD_WERROR=ON >/dev/null
cmake --build --preset asan
ctest --preset asan
