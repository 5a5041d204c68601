// The recursive in-process lock: a recursive pthread mutex living in the caller's storage.
#include "platform/platform.h"

#include <pthread.h>

#include <new>

namespace qd {
namespace platform {

static_assert(sizeof(pthread_mutex_t) <= sizeof(RecursiveLock::storage),
              "RecursiveLock storage too small for pthread_mutex_t");
static_assert(alignof(pthread_mutex_t) <= alignof(RecursiveLock),
              "RecursiveLock storage not aligned for pthread_mutex_t");

namespace {

pthread_mutex_t* MutexOf(RecursiveLock* lock) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(lock->storage));
}

}  // namespace

void LockCreate(RecursiveLock* lock) {
    pthread_mutex_t* mutex = new (lock->storage) pthread_mutex_t;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void LockDestroy(RecursiveLock* lock) { pthread_mutex_destroy(MutexOf(lock)); }

void LockAcquire(RecursiveLock* lock) { pthread_mutex_lock(MutexOf(lock)); }

void LockRelease(RecursiveLock* lock) { pthread_mutex_unlock(MutexOf(lock)); }

}  // namespace platform
}  // namespace qd
