// The enable and mode setters: each changes the process's option and writes it to the profile.
#include "core/state/scopes.h"
#include "profile/settings.h"

namespace qd {

void SetEnable(bool enable) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (s.iniFilePath[0] == '\0' && !Initialize(false)) return;
    if (enable == g_bQDDebugEnable) return;
    g_bQDDebugEnable = enable;
    SaveEnableOption(s.iniFilePath, enable);
}

void SetAssertMode(int mode) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (s.iniFilePath[0] == '\0' && !Initialize(false)) return;
    if (mode == s.assertMode) return;
    s.assertMode = mode;
    if ((mode & MODE_NOTIFY) != 0) return;  // notification mode lives in memory only
    SaveModeOption(s.iniFilePath, mode);
    InitializeWithProfileMode();
}

}  // namespace qd

extern "C" {

QDDEBUG_API void QDDEBUG_CALL QDDebugSetEnable(bool enable) { qd::SetEnable(enable); }

QDDEBUG_API void QDDEBUG_CALL QDDebugSetAssertMode(int mode) { qd::SetAssertMode(mode); }

}  // extern "C"
