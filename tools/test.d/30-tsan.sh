# The whole POSIX suite under ThreadSanitizer.
set -euo pipefail
cmake --preset tsan -DQD_WERROR=ON >/dev/null
cmake --build --preset tsan
TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}" ctest --preset tsan
