// The one process-wide DiagnosticState, its locks, and attach and detach.
#ifndef QD_CORE_STATE_H
#define QD_CORE_STATE_H

#include "QDDebugApi.h"
#include "filters/line_list.h"
#include "platform/platform.h"

namespace qd {

constexpr int kPathSize = 260;
constexpr int kTraceBufferSize = 4096;

// Entries of the host module, resolved by name on first use (null until found). Owned by host/.
struct HostBinding {
    platform::ModuleHandle module;
    void* appRunningWindows95;
    bool runningWindows95;  // asked once the entry was found
    void* appGetCurrentApp;
    void* currentApp;  // cached once non-null
    void* openNotifyRecord;
    void* closeNotifyRecord;
    void* notify;
};

// Every field names the part of the library that writes it; others only read it, except where
// a comment says so.
struct DiagnosticState {
    bool jitDebuggerPresent;      // profile/ (initialisation); read by the dialog's Retry
    HostBinding host;             // host/
    char logFilePath[kPathSize];  // profile/; read by output/log without stateLock
    bool logCreated;              // profile/
    bool breakPending;            // core/ dispatch; set by the dialog's deferred Retry
    bool traceNotify;             // core/ accessors
    char iniFilePath[kPathSize];  // profile/
    int assertMode;  // profile/; core/ dispatch swaps it during a critical dialog in a notification
    char modulePath[kPathSize];  // profile/
    int messagesCount;           // core/ dispatch; reset by profile/ initialisation
    // Loaded by profile/ at every initialisation; excludeLine is also edited by core/ line control.
    LineList includeFile, includeLine, includePath, includeMessage;
    LineList excludeFile, excludeLine, excludePath, excludeMessage;
    LineList forceToLogLines;  // core/ line control; emptied by the first initialisation
    RecentLocations judged;    // core/ dispatch: the keys of the last locations the lists judged
    int notifyDepth;           // core/ dispatch
    bool dialogActive;         // output/ dialog
    bool initialized;          // profile/
    char traceExBuffer[kTraceBufferSize];  // core/ traces
    char traceBuffer[kTraceBufferSize];    // core/ traces
    platform::RecursiveLock stateLock;     // core/ attach and detach
    platform::GuardHandle logSemaphore;    // core/ attach and detach
    bool attached;                         // core/ attach and detach
};

// The state of this process. g_bQDDebugEnable lives beside it as the exported variable.
extern DiagnosticState g_state;
inline DiagnosticState& State() { return g_state; }

// messagesCount is read by QDDebugLogLine without stateLock, so every access is atomic.
inline int LoadMessagesCount() { return __atomic_load_n(&State().messagesCount, __ATOMIC_RELAXED); }
inline void StoreMessagesCount(int value) {
    __atomic_store_n(&State().messagesCount, value, __ATOMIC_RELAXED);
}
// Counting happens under stateLock only, so a plain atomic load and store suffice (no locked
// read-modify-write on the path of every message).
inline void CountMessage() {
    StoreMessagesCount(static_cast<int>(static_cast<unsigned>(LoadMessagesCount()) + 1u));
}

// Puts every field back to its initial value (tests of the core only; the library never does).
void ResetStateForTests();

// Called by the platform's loader hook when the library is loaded, and on Win32 when it is
// unloaded (the POSIX hook keeps the lock and the guard: it also runs at exit(), while other
// threads may still report). Attaching twice is harmless, so objects linked straight into a
// test can attach from the test's main.
void AttachProcess();
void DetachProcess();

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
    BareStateLockScope() { platform::LockAcquire(&g_state.stateLock); }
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
    void release();
    LogGuardScope(const LogGuardScope&) = delete;
    LogGuardScope& operator=(const LogGuardScope&) = delete;

private:
    bool held_;
    int cancelState_;
};

// The library's own source name, used for its failure reports.
extern const char kOwnSourceName[];
// Title of every box the library shows.
extern const char kBoxTitle[];

}  // namespace qd

#endif
