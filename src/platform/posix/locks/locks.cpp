// The recursive in-process lock of platform.h, a ForkSafeMutex in the caller's storage (usable
// in the child of fork(): fork_safe_mutex.h); and the thread's cancellation state.
#include "platform/platform.h"

#include <pthread.h>
#include <time.h>

#include <new>

#include "platform/posix/locks/fork_safe_mutex.h"

namespace qd {
namespace platform {

namespace {

using posix::ForkSafeMutex;

static_assert(sizeof(ForkSafeMutex) <= sizeof(RecursiveLock::storage),
              "RecursiveLock storage too small for the lock");
static_assert(alignof(ForkSafeMutex) <= alignof(RecursiveLock),
              "RecursiveLock storage not aligned for the lock");

ForkSafeMutex* MutexOf(RecursiveLock* lock) {
    return std::launder(reinterpret_cast<ForkSafeMutex*>(lock->storage));
}

}  // namespace

void LockCreate(RecursiveLock* lock, void (*abandonedInChild)()) {
    (new (lock->storage) ForkSafeMutex)->Init(abandonedInChild);
}

void LockDestroy(RecursiveLock* lock) { MutexOf(lock)->Destroy(); }

void LockAcquire(RecursiveLock* lock) { MutexOf(lock)->Lock(); }

void LockRelease(RecursiveLock* lock) { MutexOf(lock)->Unlock(); }

bool LockHeldBy(RecursiveLock* lock, std::uint64_t thread) { return MutexOf(lock)->HeldBy(thread); }

bool LockAcquireWithin(RecursiveLock* lock, unsigned milliseconds) {
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return MutexOf(lock)->LockUntil(deadline);
}

int ThreadCancelDisable() {
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    return previous;
}

void ThreadCancelRestore(int previous) { pthread_setcancelstate(previous, nullptr); }

}  // namespace platform
}  // namespace qd
