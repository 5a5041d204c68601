// The enable and mode setters: each changes the process's option and writes it to the profile.
// Their exports are core's (core/setup.cpp).
#include "core/state/scopes.h"
#include "profile/settings.h"

namespace qd {

void SetEnable(bool enable, Answer* reported) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (s.iniFilePath[0] == '\0' && !Initialize(false, reported)) return;
    if (enable == g_bQDDebugEnable) return;
    g_bQDDebugEnable = enable;
    SaveEnableOption(s.iniFilePath, enable);
}

void SetAssertMode(int mode, Answer* reported) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (s.iniFilePath[0] == '\0' && !Initialize(false, reported)) return;
    if (mode == s.assertMode) return;
    s.assertMode = mode;
    if ((mode & MODE_NOTIFY) != 0) return;  // notification mode lives in memory only
    SaveModeOption(s.iniFilePath, mode);
    Initialize(false, reported);
}

}  // namespace qd
