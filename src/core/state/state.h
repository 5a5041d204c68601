// The one process-wide DiagnosticState, attach and detach. This floor sits below every other
// part of the library and above the platform only: it includes nothing but platform/ and its
// own headers, so that output, profile, filters and host can all build on it without reaching
// up into core/.
//
// stateLock is the first of the library's locks: a thread that holds any other lock of the
// library never takes it. The whole order is written once, in docs/architecture.md ("The locks,
// in order").
#ifndef QD_CORE_STATE_STATE_H
#define QD_CORE_STATE_STATE_H

#include "QDDebugApi.h"
#include "core/state/lists.h"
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
    char logFilePath[kPathSize];  // profile/, once; read without stateLock through LogPath()
    bool logCreated;              // profile/
    bool breakPending;            // core/ dispatch, on the dialog's Retry during a notification
    bool traceNotify;             // core/ accessors
    char iniFilePath[kPathSize];  // profile/
    int assertMode;  // profile/; core/ dispatch swaps it during a critical dialog in a notification
    char modulePath[kPathSize];  // profile/
    int messagesCount;           // core/ dispatch; reset by profile/ initialisation
    // Loaded by profile/ at every initialisation; excludeLine is also edited by core/ line control.
    LineList includeFile, includeLine, includePath, includeMessage;
    LineList excludeFile, excludeLine, excludePath, excludeMessage;
    // core/ line control and output/ failure reports (a redirected report); emptied by the first
    // initialisation
    LineList forceToLogLines;
    RecentLocations judged;  // core/ dispatch: the keys of the last locations the lists judged
    int notifyDepth;         // core/ dispatch
    bool dialogActive;       // output/ dialog
    bool initialized;        // profile/
    bool unattended;         // profile/, before the notice; read by every box (output/box)
    // profile/: a bit for each key of the environment's overrides whose bad value was told
    unsigned overridesTold;
    // profile/ (DIAGNOSTIC_STACK, at every initialisation); read by core/ dispatch, also by
    // QDDebugLogLine without stateLock
    int stackSetting;
    char traceExBuffer[kTraceBufferSize];  // core/ traces
    char traceBuffer[kTraceBufferSize];    // core/ traces
    platform::RecursiveLock stateLock;     // core/state attach and detach
    platform::GuardHandle logSemaphore;    // core/state attach and detach
    bool attached;                         // core/state attach and detach
    // profile/: the three paths are stored, for good (written with release, read with acquire)
    bool pathsStored;
};

// The state of a process that has not initialised the library yet.
constexpr DiagnosticState InitialState() {
    DiagnosticState s{};
    s.jitDebuggerPresent = true;
    return s;
}

// The state of this process. g_bQDDebugEnable lives beside it as the exported variable.
extern DiagnosticState g_state;
inline DiagnosticState& State() { return g_state; }

// The log's path for a writer that may not hold stateLock (QDDebugLogLine, the log guard): ""
// until the first initialisation has stored it. The paths are stored once, and published by
// pathsStored, so a writer never reads a path while it is being written.
inline const char* LogPath() {
    return __atomic_load_n(&State().pathsStored, __ATOMIC_ACQUIRE) ? State().logFilePath : "";
}

// messagesCount is read by QDDebugLogLine without stateLock, so every access is atomic.
inline int LoadMessagesCount() { return __atomic_load_n(&State().messagesCount, __ATOMIC_RELAXED); }
inline void StoreMessagesCount(int value) {
    __atomic_store_n(&State().messagesCount, value, __ATOMIC_RELAXED);
}
// stackSetting is read by QDDebugLogLine without stateLock, so every access is atomic.
inline int LoadStackSetting() { return __atomic_load_n(&State().stackSetting, __ATOMIC_RELAXED); }
inline void StoreStackSetting(int value) {
    __atomic_store_n(&State().stackSetting, value, __ATOMIC_RELAXED);
}
// Counting happens under stateLock only, so a plain atomic load and store suffice (no locked
// read-modify-write on the path of every message).
inline void CountMessage() {
    StoreMessagesCount(static_cast<int>(static_cast<unsigned>(LoadMessagesCount()) + 1u));
}

// Called through the platform's loader hook when the library is loaded, and on Win32 when it is
// unloaded (the POSIX hook keeps the lock and the guard: it also runs at exit(), while other
// threads may still report). Attaching twice is harmless, so a test that links the library's
// code straight in can attach from its main.
void AttachProcess();
void DetachProcess();

}  // namespace qd

#endif
