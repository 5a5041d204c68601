// The recursive in-process lock of platform.h, a ForkSafeMutex in the caller's storage (usable
// in the child of fork(): fork_safe_mutex.h); and the thread's cancellation state.
#include "platform/platform.h"

#include <pthread.h>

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

int ThreadCancelDisable() {
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    return previous;
}

void ThreadCancelRestore(int previous) { pthread_setcancelstate(previous, nullptr); }

}  // namespace platform
}  // namespace qd
