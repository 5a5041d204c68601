// The scope objects that hold the locks of the state (state.h gives their order): stateLock,
// with or without cancellation kept out, and the cross-process log guard.
#ifndef QD_CORE_STATE_SCOPES_H
#define QD_CORE_STATE_SCOPES_H

#include "core/state/state.h"
#include "platform/platform.h"

namespace qd {

// Keeps the calling thread from being cancelled for its scope: a cancellation asked for meanwhile
// takes effect at the thread's next cancellation point after the scope.
class CancellationOffScope {
public:
    CancellationOffScope() : state_(platform::ThreadCancelDisable()) {}
    ~CancellationOffScope() { platform::ThreadCancelRestore(state_); }
    CancellationOffScope(const CancellationOffScope&) = delete;
    CancellationOffScope& operator=(const CancellationOffScope&) = delete;

private:
    int state_;
};

// Holds stateLock for its scope, and nothing else. For the first steps of a message (mode,
// enable flag, counter, line lists), which reach no cancellation point: what they call beyond
// that keeps cancellation out itself (StateLockScope, LogGuardScope, CancellationOffScope).
class BareStateLockScope {
public:
    // The thread is one the library sees: it gets what a crash of its own needs (an alternate
    // signal stack on POSIX, once) while the crash capture is on.
    BareStateLockScope() {
        platform::CrashCaptureSeeThread();
        platform::LockAcquire(&g_state.stateLock);
    }
    ~BareStateLockScope() { platform::LockRelease(&g_state.stateLock); }
    BareStateLockScope(const BareStateLockScope&) = delete;
    BareStateLockScope& operator=(const BareStateLockScope&) = delete;
};

// Holds stateLock for its scope; the thread cannot be cancelled meanwhile. Inline: every export
// takes it, the cheapest ones included.
class StateLockScope {
public:
    StateLockScope() = default;
    StateLockScope(const StateLockScope&) = delete;
    StateLockScope& operator=(const StateLockScope&) = delete;

private:
    CancellationOffScope noCancellation_;  // made first and ended last, around the lock
    BareStateLockScope lock_;
};

// Holds the cross-process guard of the log at logFilePath for its scope; release() gives it
// back early. The thread cannot be cancelled while it is held.
class LogGuardScope {
public:
    LogGuardScope();
    ~LogGuardScope();
    bool held() const { return held_; }
    void release();
    LogGuardScope(const LogGuardScope&) = delete;
    LogGuardScope& operator=(const LogGuardScope&) = delete;

private:
    bool held_;
    int cancelState_;
};

}  // namespace qd

#endif
