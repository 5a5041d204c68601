// The four line exports: query and edit the exclude list (written through to the profile) and
// the force-to-log list (kept in memory). They work whether or not the engine is enabled and
// never initialise the library.
#include "core/line_control.h"

#include "core/state/scopes.h"
#include "filters/line_list.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

namespace qd {

void SetLineEnable(const char* path, int line, bool enable) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (!ListEditLocation(&s.excludeLine, path, line, !enable)) return;
    // Before the first initialisation there is no profile yet; an empty path would send the
    // write to a system profile, so the edit stays in memory.
    if (s.iniFilePath[0] == '\0') return;
    SaveListOption(s.iniFilePath, kKeyExcludeLine, s.excludeLine.text);
}

void SetLineForceToLog(const char* path, int line, bool force) {
    StateLockScope lock;
    ListEditLocation(&State().forceToLogLines, path, line, force);
}

}  // namespace qd

using namespace qd;

extern "C" {

QDDEBUG_API bool QDDEBUG_CALL QDDebugIsLineEnable(const char* path, int line) {
    StateLockScope lock;
    return g_bQDDebugEnable && !IsExcluded(State().excludeLine, path, line);
}

QDDEBUG_API bool QDDEBUG_CALL QDDebugIsLineForceToLog(const char* path, int line) {
    StateLockScope lock;
    return g_bQDDebugEnable && IsForcedToLog(State().forceToLogLines, path, line);
}

QDDEBUG_API void QDDEBUG_CALL QDDebugSetLineEnable(const char* path, int line, bool enable) {
    SetLineEnable(path, line, enable);
}

QDDEBUG_API void QDDEBUG_CALL QDDebugSetLineForceToLog(const char* path, int line, bool force) {
    SetLineForceToLog(path, line, force);
}

}  // extern "C"
