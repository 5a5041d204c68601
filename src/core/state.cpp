// The process-wide DiagnosticState, the exported enable flag, attach and detach, and the scope
// objects that hold stateLock and the cross-process log guard.
#include "core/state.h"

#include <cstring>

extern "C" {
QDDEBUG_API bool g_bQDDebugEnable = false;
}

namespace qd {

const char kOwnSourceName[] = ".\\qddebug";
const char kBoxTitle[] = "Quadrel Diagnostic Library";

namespace {

const char kLogGuardName[] = "LOCK_QDDIAGNOSTIC";

constexpr DiagnosticState InitialState() {
    DiagnosticState s{};
    s.jitDebuggerPresent = true;
    return s;
}

}  // namespace

// Constant-initialised, so the loader hook may attach before any dynamic initialiser of this
// module has run.
DiagnosticState g_state = InitialState();

void ResetStateForTests() {
    // Keeps the lock and the guard: they belong to the attachment, not to the options.
    platform::RecursiveLock lock = g_state.stateLock;
    platform::GuardHandle guard = g_state.logSemaphore;
    bool attached = g_state.attached;
    g_state = InitialState();
    g_state.stateLock = lock;
    g_state.logSemaphore = guard;
    g_state.attached = attached;
    g_bQDDebugEnable = false;
}

namespace {

// In the child of a fork() made while another thread held stateLock: that thread is not in the
// child, so neither is the box it showed nor the host notification it was in. What it had
// begun and would have ended is ended here, so that the child's own reports are shown and
// routed as in any process.
void EndAbandonedWork() {
    g_state.dialogActive = false;
    g_state.notifyDepth = 0;
    g_state.breakPending = false;
}

}  // namespace

void AttachProcess() {
    if (g_state.attached) return;
    platform::LockCreate(&g_state.stateLock, &EndAbandonedWork);
    g_state.logSemaphore = platform::GuardOpen(kLogGuardName);
    g_state.attached = true;
}

void DetachProcess() {
    if (!g_state.attached) return;
    platform::LockDestroy(&g_state.stateLock);
    if (g_state.logSemaphore != nullptr) platform::GuardClose(g_state.logSemaphore);
    g_state.logSemaphore = nullptr;
    g_state.attached = false;
}

// Every export that can reach a cancellation point (a file, the box, the host) holds
// stateLock or the log guard, so these two scopes (StateLockScope inline in state.h) keep
// cancellation out of the library: a cancelled thread unwinds in its own code, after the export
// has returned with its locks released and its state in order.
LogGuardScope::LogGuardScope() : held_(true), cancelState_(platform::ThreadCancelDisable()) {
    held_ = platform::GuardAcquire(g_state.logSemaphore, g_state.logFilePath);
    if (!held_) platform::ThreadCancelRestore(cancelState_);
}

LogGuardScope::~LogGuardScope() { release(); }

void LogGuardScope::release() {
    if (!held_) return;
    held_ = false;
    platform::GuardRelease(g_state.logSemaphore);
    platform::ThreadCancelRestore(cancelState_);
}

}  // namespace qd
