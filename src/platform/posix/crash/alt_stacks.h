// The alternate signal stacks of the crash handlers, a private helper of crash/: a stack
// overflow leaves the crashing thread no stack to run its handler on, so every thread the
// library sees gets one of its own, unless it has one already (its own, a sanitizer's), which
// is left as it is.
//
// A stack is mapped (never taken from the heap) with a guard page below it, and unmapped when
// its thread ends, through a thread-specific key's destructor. When the library is unloaded
// the key goes, and the stacks of threads still running stay theirs: a thread may take a
// signal on its stack at any time, and unmapping it under the thread would turn its next
// signal into a crash.
#ifndef QD_PLATFORM_POSIX_CRASH_ALT_STACKS_H
#define QD_PLATFORM_POSIX_CRASH_ALT_STACKS_H

namespace qd {
namespace platform {
namespace posix {

// Makes the key: before the first stack is given. Called under stateLock, by the capture's
// start; doing it again does nothing.
void ReadyAltStacks();

// Gives the calling thread a stack of the library's when it has none, once per thread. Nothing
// before ReadyAltStacks.
void GiveThreadAltStack();
// Whether the calling thread has been given its stack (or found one of its own): one load of a
// variable of the thread's own, for the check every export makes.
extern __thread bool t_altStackGiven __attribute__((tls_model("initial-exec")));
inline bool AltStackGiven() { return t_altStackGiven; }

// The library's unload: the key is deleted, so that no thread's end calls into the unloaded
// library; the stacks stay with their threads.
void ForgetAltStacks();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
