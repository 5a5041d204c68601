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

// Every field names the one floor whose code writes it (tests aside); the others only read it.
// Where a floor writes a field through another floor's function, that function is named. One
// field has two writers, as the first-time block of initialisation is specified: messagesCount.
struct DiagnosticState {
    bool jitDebuggerPresent;      // profile/ (initialisation); read by the dialog's Retry
    HostBinding host;             // host/
    char logFilePath[kPathSize];  // profile/, once; read without stateLock through LogPath()
    bool logCreated;              // profile/
    // core/ dispatch: the dialog's Retry during a notification asks for it, the notification's
    // end takes it
    bool breakPending;
    bool traceNotify;             // core/ accessors
    char iniFilePath[kPathSize];  // profile/
    // profile/: initialisation, SetAssertMode, and NotifyModeScope, with which core/ dispatch
    // runs a critical dialog inside a notification
    int assertMode;
    char modulePath[kPathSize];  // profile/
    // core/ dispatch counts (CountMessage); the first-time block of profile/ initialisation
    // puts it to 0 (StoreMessagesCount)
    int messagesCount;
    // profile/: loaded at every initialisation, emptied by the first-time block; excludeLine and
    // forceToLogLines also by the line setters (SetLineEnable, SetLineForceToLog), which the line
    // exports and core/'s ActOnAnswer call
    LineList includeFile, includeLine, includePath, includeMessage;
    LineList excludeFile, excludeLine, excludePath, excludeMessage;
    LineList forceToLogLines;
    RecentLocations judged;  // core/ dispatch: the keys of the last locations the lists judged
    // core/state: NotificationScope and DialogScope (scopes.h), which core/ dispatch and the
    // output/ dialog enter, and the end of an abandoned holder's work in a forked child
    int notifyDepth;
    bool dialogActive;
    bool initialized;  // profile/
    bool unattended;   // profile/, before the notice; read by every box (output/box)
    // profile/: a bit for each key of the environment's overrides whose bad value was told
    unsigned overridesTold;
    // profile/ (DIAGNOSTIC_STACK, at every initialisation); read by core/ dispatch, also by
    // QDDebugLogLine without stateLock
    int stackSetting;
    char traceExBuffer[kTraceBufferSize];  // core/ traces
    char traceBuffer[kTraceBufferSize];    // core/ traces
    platform::RecursiveLock stateLock;     // core/state attach and detach
    platform::GuardHandle logGuard;        // core/state attach and detach: the log guard's handle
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
