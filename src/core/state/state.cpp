// The process-wide DiagnosticState, the exported enable flag, and attach and detach.
#include "core/state/state.h"

extern "C" {
QDDEBUG_API bool g_bQDDebugEnable = false;
}

namespace qd {

namespace {

const char kLogGuardName[] = "LOCK_QDDIAGNOSTIC";

// In the child of a fork() made while another thread held stateLock: that thread is not in the
// child, so neither is the box it showed nor the host notification it was in. What it had
// begun and would have ended (NotificationScope, DialogScope) is ended here, so that the
// child's own reports are shown and routed as in any process. A break it had asked for after
// its notification is dropped by the child's next notification (core/dispatch.cpp).
void EndAbandonedWork() {
    g_state.dialogActive = false;
    g_state.notifyDepth = 0;
}

}  // namespace

// Constant-initialised, so the loader hook may attach before any dynamic initialiser of this
// module has run.
DiagnosticState g_state = InitialState();

void AttachProcess() {
    if (g_state.attached) return;
    platform::LockCreate(&g_state.stateLock, &EndAbandonedWork);
    g_state.logGuard = platform::GuardOpen(kLogGuardName);
    g_state.attached = true;
}

void DetachProcess() {
    if (!g_state.attached) return;
    platform::LockDestroy(&g_state.stateLock);
    if (g_state.logGuard != nullptr) platform::GuardClose(g_state.logGuard);
    g_state.logGuard = nullptr;
    g_state.attached = false;
}

// The platform's loader hook hands the load and the unload of the shared library on to these.
void platform::OnLibraryLoad() { AttachProcess(); }
void platform::OnLibraryUnload() { DetachProcess(); }

}  // namespace qd
