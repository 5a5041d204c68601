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

// What the holder of stateLock is in the middle of: a host notification, a box of the library.
// Entered and left through these two scopes only (which also leave on an unwinding, the end of
// the thread included), and ended here in the child of a fork made while another thread was in
// them (state.cpp), so that notifyDepth and dialogActive have this floor as their one writer.
// Called with stateLock held.
//
// One level deeper of notifyDepth for its scope: a host notification, or a critical dialog
// inside one (deeper is false: no level).
class NotificationScope {
public:
    explicit NotificationScope(bool deeper = true) : deeper_(deeper) {
        if (deeper_) ++g_state.notifyDepth;
    }
    ~NotificationScope() {
        if (deeper_) --g_state.notifyDepth;
    }
    NotificationScope(const NotificationScope&) = delete;
    NotificationScope& operator=(const NotificationScope&) = delete;

private:
    bool deeper_;
};

// dialogActive for its scope: a box of the library's dialog is up.
class DialogScope {
public:
    DialogScope() { g_state.dialogActive = true; }
    ~DialogScope() { g_state.dialogActive = false; }
    DialogScope(const DialogScope&) = delete;
    DialogScope& operator=(const DialogScope&) = delete;
};

// Holds the cross-process guard of the log at logFilePath for its scope; release() gives it
// back early. The thread cannot be cancelled while it is held. held() tells whether the caller
// may go on; exclusive() whether the guard itself was had, so that no other process writes or
// starts the log meanwhile (a holder that does not go on is waited for a bounded time only).
class LogGuardScope {
public:
    LogGuardScope();
    ~LogGuardScope();
    bool held() const { return held_; }
    bool exclusive() const { return held_ && platform::GuardHeld(g_state.logGuard); }
    void release();
    LogGuardScope(const LogGuardScope&) = delete;
    LogGuardScope& operator=(const LogGuardScope&) = delete;

private:
    bool held_;
    int cancelState_;
};

}  // namespace qd

#endif
