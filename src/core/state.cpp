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

void AttachProcess() {
    if (g_state.attached) return;
    platform::LockCreate(&g_state.stateLock);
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

LogGuardScope::LogGuardScope() : held_(true) { platform::GuardAcquire(g_state.logSemaphore); }

LogGuardScope::~LogGuardScope() { release(); }

void LogGuardScope::release() {
    if (!held_) return;
    held_ = false;
    platform::GuardRelease(g_state.logSemaphore);
}

}  // namespace qd
