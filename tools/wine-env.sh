# Wine environment for the Win32 tests. Source it from bash:
#   . tools/wine-env.sh
#   qd_wine_prefix            # creates the prefix once (about 10 s the first time)
#   qd_wine_start             # a persistent wine server for the test run
#   ctest --preset win32
#   qd_wine_stop
#
# ctest must run between qd_wine_start and qd_wine_stop. A wine server started from inside ctest
# inherits ctest's pipes and never lets ctest finish; one started here, with every stream
# redirected, makes each test process start in a few hundredths of a second.

export WINEPREFIX="${QD_WINEPREFIX:-$HOME/.cache/qddebug-wine}"
export WINEARCH=win32
export WINEDEBUG=-all

# Creates the prefix when it does not exist yet: no graphics driver (message boxes exist as
# windows that the tests press, nothing is drawn) and no crash dialog (an unhandled breakpoint
# would otherwise wait forever on an invisible winedbg window).
qd_wine_prefix() {
    if [ -f "$WINEPREFIX/.qddebug-ready" ]; then
        return 0
    fi
    mkdir -p "$(dirname "$WINEPREFIX")" || return 1
    wineboot -i </dev/null >/dev/null 2>&1 || return 1
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 || return 1
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
        </dev/null >/dev/null 2>&1 || return 1
    wineserver -w
    touch "$WINEPREFIX/.qddebug-ready"
}

# Starts a persistent wine server and the prefix's services, detached from this shell's streams.
# A server that is already running is kept (wineserver -p then fails, harmlessly).
qd_wine_start() {
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine wineboot </dev/null >/dev/null 2>&1 || true
}

# Stops the wine server and every wine process of the prefix.
qd_wine_stop() {
    wineserver -k </dev/null >/dev/null 2>&1
    return 0
}
