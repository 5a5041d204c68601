// The four line exports: query and edit the exclude list (edited in the profile, one
// read-modify-write under the profile lock, and taken from there) and the force-to-log list (kept
// in memory). They work whether or not the engine is enabled and never initialise the library.
// The edits are the profile's setters (profile/setters.cpp), the one writer of the lists.
#include "core/state/scopes.h"
#include "filters/line_list.h"
#include "profile/settings.h"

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
