// The one process-wide DiagnosticState, its locks, and attach and detach.
#ifndef QD_CORE_STATE_H
#define QD_CORE_STATE_H

#include "QDDebugApi.h"
#include "filters/line_list.h"
#include "platform/platform.h"

namespace qd {

constexpr int kPathSize = 260;
constexpr int kTraceBufferSize = 4096;

// Entries of the host module, resolved by name on first use (null until found).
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

struct DiagnosticState {
    bool jitDebuggerPresent;
    HostBinding host;
    char logFilePath[kPathSize];
    bool logCreated;
    bool breakPending;
    bool traceNotify;
    char iniFilePath[kPathSize];
    int assertMode;
    char modulePath[kPathSize];
    int messagesCount;
    LineList includeFile, includeLine, includePath, includeMessage;
    LineList excludeFile, excludeLine, excludePath, excludeMessage;
    LineList forceToLogLines;
    int notifyDepth;
    bool dialogActive;
    bool initialized;
    char traceExBuffer[kTraceBufferSize];
    char traceBuffer[kTraceBufferSize];
    platform::RecursiveLock stateLock;
    platform::GuardHandle logSemaphore;
    bool attached;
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

// Called by the platform's loader hook when the library is loaded and unloaded. Attaching twice
// is harmless, so objects linked straight into a test can attach from the test's main.
void AttachProcess();
void DetachProcess();

// Holds stateLock for its scope.
class StateLockScope {
public:
    StateLockScope();
    ~StateLockScope();
    StateLockScope(const StateLockScope&) = delete;
    StateLockScope& operator=(const StateLockScope&) = delete;
};

// Holds the cross-process log guard for its scope; release() gives it back early.
class LogGuardScope {
public:
    LogGuardScope();
    ~LogGuardScope();
    void release();
    LogGuardScope(const LogGuardScope&) = delete;
    LogGuardScope& operator=(const LogGuardScope&) = delete;

private:
    bool held_;
};

// The library's own source name, used for its failure reports.
extern const char kOwnSourceName[];
// Title of every box the library shows.
extern const char kBoxTitle[];

}  // namespace qd

#endif
