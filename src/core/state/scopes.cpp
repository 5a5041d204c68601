// The cross-process log guard's scope. Every export that can reach a cancellation point (a file,
// the box, the host) holds stateLock or the log guard, so these scopes (StateLockScope inline in
// scopes.h) keep cancellation out of the library: a cancelled thread unwinds in its own code,
// after the export has returned with its locks released and its state in order.
#include "core/state/scopes.h"

namespace qd {

LogGuardScope::LogGuardScope() : held_(true), cancelState_(platform::ThreadCancelDisable()) {
    held_ = platform::GuardAcquire(g_state.logGuard, LogPath());
    if (!held_) platform::ThreadCancelRestore(cancelState_);
}

LogGuardScope::~LogGuardScope() { release(); }

void LogGuardScope::release() {
    if (!held_) return;
    held_ = false;
    platform::GuardRelease(g_state.logGuard);
    platform::ThreadCancelRestore(cancelState_);
}

}  // namespace qd
