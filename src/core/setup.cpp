// The exports of initialisation and of the enable and mode settings: QDDebugInit, the path
// getters, QDDebugSetEnable and QDDebugSetAssertMode. Each runs its step in profile/ and then
// carries out the answer to a failure report the step raised (538, 624, 742, 1258), as every
// answer is carried out: by dispatch's ActOnAnswer.
#include "core/dispatch.h"
#include "core/state/scopes.h"
#include "profile/settings.h"

namespace qd {

namespace {

// stateLock is held from the step to the end of the act, as when the act was the report's own.
bool InitializeAndAct(bool restart) {
    StateLockScope lock;
    Answer reported;
    const bool ready = Initialize(restart, &reported);
    ActOnAnswer(reported);
    return ready;
}

// A path of the state, initialising first while it is not known yet; null when that failed.
const char* PathOnceReady(const char* field) {
    StateLockScope lock;
    return field[0] != '\0' || InitializeAndAct(false) ? field : nullptr;
}

}  // namespace

}  // namespace qd

using namespace qd;

extern "C" {

QDDEBUG_API bool QDDEBUG_CALL QDDebugInit(bool restart) { return InitializeAndAct(restart); }

QDDEBUG_API const char* QDDEBUG_CALL QDDebugGetLogFileName(void) {
    return PathOnceReady(State().logFilePath);
}

QDDEBUG_API const char* QDDEBUG_CALL QDDebugGetIniFileName(void) {
    return PathOnceReady(State().iniFilePath);
}

QDDEBUG_API void QDDEBUG_CALL QDDebugSetEnable(bool enable) {
    StateLockScope lock;
    Answer reported;
    SetEnable(enable, &reported);
    ActOnAnswer(reported);
}

QDDEBUG_API void QDDEBUG_CALL QDDebugSetAssertMode(int mode) {
    StateLockScope lock;
    Answer reported;
    SetAssertMode(mode, &reported);
    ActOnAnswer(reported);
}

}  // extern "C"
