// The exported accessors: each reads or writes one field under stateLock and never
// initialises the library.
#include "core/state/scopes.h"

using namespace qd;

extern "C" {

QDDEBUG_API int QDDEBUG_CALL QDDebugGetAssertMode(void) {
    StateLockScope lock;
    return State().assertMode;
}

QDDEBUG_API bool QDDEBUG_CALL QDDebugGetEnable(void) {
    StateLockScope lock;
    return g_bQDDebugEnable;
}

QDDEBUG_API bool QDDEBUG_CALL QDDebugGetTraceNotify(void) {
    StateLockScope lock;
    return State().traceNotify;
}

QDDEBUG_API void QDDEBUG_CALL QDDebugSetTraceNotify(bool notify) {
    StateLockScope lock;
    State().traceNotify = notify;
}

QDDEBUG_API int QDDEBUG_CALL QDDebugGetMessagesCount(void) {
    StateLockScope lock;
    return LoadMessagesCount();
}

}  // extern "C"
