# The POSIX library and every POSIX test, warnings as errors.
set -euo pipefail
cmake --preset native -DQD_WERROR=ON >/dev/null
cmake --build --preset native
ctest --preset native
