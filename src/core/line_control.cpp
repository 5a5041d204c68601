// The four line exports: query and edit the exclude list (written through to the profile) and
// the force-to-log list (kept in memory). They work whether or not the engine is enabled and
// never initialise the library.
#include "core/line_control.h"

#include "core/state.h"
#include "filters/line_list.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

namespace qd {

namespace {

// Adds the key of (path, line) to the list, or removes it. A null path changes nothing.
bool EditList(LineList* list, const char* path, int line, bool add) {
    LineKey key;
    if (!MakeLineKey(path, line, &key)) return false;
    if (add) {
        ListAddKey(list, key);
    } else {
        ListRemoveKey(list, key);
    }
    return true;
}

}  // namespace

void SetLineEnable(const char* path, int line, bool enable) {
    StateLockScope lock;
    DiagnosticState& s = State();
    if (path == nullptr) return;
    // Before the first initialisation there is no profile yet; an empty path would send the
    // write to a system profile, so the edit stays in memory.
    const bool toProfile = s.iniFilePath[0] != '\0';
    // The edit applies to the list as the profile holds it now, not as it was loaded: another
    // process (a second program, the qddiag tool, a person with an editor) may have changed it
    // since, and writing the loaded list back would undo that. (The read and the write belong
    // under one cross-process profile lock once the profile functions have one.)
    if (toProfile) ReadListOptionIfPresent(s.iniFilePath, kKeyExcludeLine, &s.excludeLine);
    EditList(&s.excludeLine, path, line, !enable);
    if (toProfile) SaveListOption(s.iniFilePath, kKeyExcludeLine, s.excludeLine.text);
}

void SetLineForceToLog(const char* path, int line, bool force) {
    StateLockScope lock;
    EditList(&State().forceToLogLines, path, line, force);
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
