// A stack of the library's own for describing call stacks, a private helper of call_stack.cpp.
//
// Reading a module's symbol information takes more stack than a reporting thread may have:
// libdw's reading of a line table (dwarf_getsrclines) overflows a thread stack of 128 KiB or
// less, and thread pools and some C libraries give their threads that little, or less. So the
// description runs on a stack of the library's own, on the reporting thread itself: one
// mapping, made at the first stack described, that the thread switches to (swapcontext) for
// the description and back from. No thread is made, so nothing changes for a process that may
// not make threads, for fork() (the child has the mapping, and starts afresh on it) or for exit
// while other threads report; the mapping goes with the library's unload.
//
// There is one such stack: it is used under the symbol lock only.
#ifndef QD_PLATFORM_POSIX_OWN_STACK_H
#define QD_PLATFORM_POSIX_OWN_STACK_H

namespace qd {
namespace platform {
namespace posix {

// Runs run(context) on the library's stack and returns true once it has returned; false,
// without running it, when the stack could not be mapped. run must not throw or end the
// thread: nothing unwinds across the switch. Under the symbol lock.
bool RunOnOwnStack(void (*run)(void* context), void* context);

// Gives the mapping back; the next run maps it again. Under the symbol lock.
void ReleaseOwnStack();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
