# The Win32 DLL and its tests under wine, with a persistent wine server around ctest.
set -euo pipefail
cmake --preset win32 -DQD_WERROR=ON >/dev/null
cmake --build --preset win32
. tools/wine-env.sh
qd_wine_prefix
qd_wine_start
status=0
ctest --preset win32 || status=$?
qd_wine_stop
exit $status
