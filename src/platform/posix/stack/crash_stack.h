// The call stack of a crash, a private helper of crash/: the crashing thread's frames from the
// context a signal handler is given, found by the same unwinder as every other stack, and made
// ready before any crash, so that the first one loads nothing and looks nothing up that takes a
// lock.
#ifndef QD_PLATFORM_POSIX_STACK_CRASH_STACK_H
#define QD_PLATFORM_POSIX_STACK_CRASH_STACK_H

#include "platform/platform.h"

namespace qd {
namespace platform {
namespace posix {

// Walks a stack once, so that the unwinder has made whatever it makes at its first use, and
// keeps the main program's path, which the loader does not name. Called by the capture's
// start, under stateLock.
void ReadyCrashStack();

// The frames of the thread that the signal interrupted, from the handler's context: frames[0] is
// the instruction that failed (*exact then true); a failure in no module (a call through a null
// pointer) has the return address of its caller after it where the stack pointer shows it.
void CaptureCrashStack(const void* signalContext, CallStack* stack, bool* exact);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
