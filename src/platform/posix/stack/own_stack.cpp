// The library's own stack: one mapping below a guard, and the switch to it and back, told to
// the sanitizers, which otherwise take the switch for a stack overflow or a data race.
#include "platform/posix/stack/own_stack.h"

#include <sys/mman.h>
#include <ucontext.h>

#include <cstddef>

#include "platform/posix/syscalls.h"

#if defined(__SANITIZE_ADDRESS__)
#define QD_ADDRESS_SANITIZER 1
#elif defined(__SANITIZE_THREAD__)
#define QD_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QD_ADDRESS_SANITIZER 1
#elif __has_feature(thread_sanitizer)
#define QD_THREAD_SANITIZER 1
#endif
#endif
#ifdef QD_ADDRESS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif
#ifdef QD_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace qd {
namespace platform {
namespace posix {

namespace {

// Room for the symbol readers: six times what describing a stack through the C library, with
// its debug information installed, was measured to take (152 KiB); the pages are the process's
// only once touched. The guard below it, never mapped, turns an
// overflow into a fault at once rather than a write into whatever lies there.
constexpr std::size_t kStackSize = 1024 * 1024;
constexpr std::size_t kGuardSize = 64 * 1024;  // every page size there is

struct OwnStack {
    char* mapping = nullptr;  // the guard, then the stack
};
OwnStack g_stack;

// The run under way, and both contexts: in static storage, since there is one run at a time
// (under the symbol lock), and off the reporting thread's small stack. makecontext passes the
// stack's entry no pointer; it finds the run here.
struct Run {
    void (*run)(void*);
    void* context;
    ucontext_t caller;
    ucontext_t own;
#ifdef QD_ADDRESS_SANITIZER
    void* fakeStack;
    const void* callerBottom;
    std::size_t callerSize;
#endif
#ifdef QD_THREAD_SANITIZER
    void* callerFiber;
#endif
};
Run g_run;

bool Mapped() {
    if (g_stack.mapping != nullptr) return true;
    void* at = Sys().mmap(nullptr, kGuardSize + kStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (at == MAP_FAILED) return false;
    // The guard replaces the stack's lowest part: the stack grows down towards it.
    if (Sys().mmap(at, kGuardSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
        MAP_FAILED) {
        Sys().munmap(at, kGuardSize + kStackSize);
        return false;
    }
    g_stack.mapping = static_cast<char*>(at);
    return true;
}

// The stack's first function: the run, then back to the caller. It never returns: returning
// would leave the sanitizers' record of the stack's frames on the caller's side; the next run
// makes the stack's context anew.
void Enter() {
    Run& r = g_run;
#ifdef QD_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(nullptr, &r.callerBottom, &r.callerSize);
#endif
    r.run(r.context);
#ifdef QD_ADDRESS_SANITIZER
    __sanitizer_start_switch_fiber(nullptr, r.callerBottom, r.callerSize);
#endif
#ifdef QD_THREAD_SANITIZER
    __tsan_switch_to_fiber(r.callerFiber, 0);
#endif
    swapcontext(&r.own, &r.caller);
}

// Switches to the own stack, which runs Enter, and returns when Enter has switched back; false
// when the switch could not be made.
bool SwitchAndBack() {
    Run& r = g_run;
#ifdef QD_ADDRESS_SANITIZER
    __sanitizer_start_switch_fiber(&r.fakeStack, r.own.uc_stack.ss_sp, kStackSize);
#endif
#ifdef QD_THREAD_SANITIZER
    // A fiber for this run only, which ends with it, with the frame of Enter it never left.
    void* const fiber = __tsan_create_fiber(0);
    r.callerFiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(fiber, 0);
#endif
    const bool switched = swapcontext(&r.caller, &r.own) == 0;
#ifdef QD_THREAD_SANITIZER
    if (!switched) __tsan_switch_to_fiber(r.callerFiber, 0);
    __tsan_destroy_fiber(fiber);
#endif
#ifdef QD_ADDRESS_SANITIZER
    __sanitizer_finish_switch_fiber(r.fakeStack, nullptr, nullptr);
#endif
    return switched;
}

}  // namespace

bool RunOnOwnStack(void (*run)(void* context), void* context) {
    if (!Mapped()) return false;
    Run& r = g_run;
    r.run = run;
    r.context = context;
    if (getcontext(&r.own) != 0) return false;
    r.own.uc_stack.ss_sp = g_stack.mapping + kGuardSize;
    r.own.uc_stack.ss_size = kStackSize;
    r.own.uc_link = &r.caller;  // never taken: Enter switches back itself
    makecontext(&r.own, &Enter, 0);
    return SwitchAndBack();
}

void ReleaseOwnStack() {
    if (g_stack.mapping == nullptr) return;
    Sys().munmap(g_stack.mapping, kGuardSize + kStackSize);
    g_stack.mapping = nullptr;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
