// The backend's one in-process mutex: recursive, and usable at once in the child of fork().
//
// fork() copies a mutex as it is, so one that another thread held at the fork would stay taken
// in the child forever, and one that the forking thread held would still name the parent's
// thread as its owner, whose unlock the child's thread is then refused. Waiting in a prepare
// handler until every mutex is free is no cure: stateLock is held across the box, which waits
// for a person, and across calls into the host, which may wait for the forking thread. So each
// mutex records its holder and depth, and the fork registry (fork_registry.h) gives every mutex
// in the child a fresh one, taken again as often as before when the forking thread was the
// holder. When another thread was, what it did under the mutex does not go on in the child:
// the mutex's abandoned handler, when it has one, runs there to put that back in order.
//
// The recursive lock of platform.h (stateLock), the turns of the cross-process locks
// (cross_lock.h) and the backend's other private mutexes are all of this one type.
#ifndef QD_PLATFORM_POSIX_FORK_SAFE_MUTEX_H
#define QD_PLATFORM_POSIX_FORK_SAFE_MUTEX_H

#include <pthread.h>
#include <time.h>

#include <atomic>

#include "platform/posix/fork_registry.h"

namespace qd {
namespace platform {
namespace posix {

// Trivially constructible, so that one in static storage is ready before any initialiser runs;
// Init makes it usable.
class ForkSafeMutex {
public:
    // Ready for use and known to the fork registry until Destroy.
    void Init(void (*abandonedInChild)() = nullptr);
    void Destroy();

    void Lock();
    // Takes it without waiting; false when another thread holds it.
    bool TryLock() {
        if (pthread_mutex_trylock(&mutex_) != 0) return false;
        Taken();
        return true;
    }
    // Waits for it until deadline on CLOCK_REALTIME; false when that passed first.
    bool LockUntil(const struct timespec& deadline);
    // Gives back one of the caller's holds. Does nothing for a caller that holds none.
    void Unlock() {
        if (HeldByCaller()) UnlockHeld();
    }
    // The same, for a caller that knows it holds it.
    void UnlockHeld() {
        const unsigned depth = depth_.load(std::memory_order_relaxed) - 1;
        depth_.store(depth, std::memory_order_relaxed);
        if (depth == 0) owner_.store(pthread_t{}, std::memory_order_relaxed);
        pthread_mutex_unlock(&mutex_);
    }

    // Whether the calling thread holds it, and how often. Only the holder ever writes its own id
    // into owner, and it clears it before it lets go, so another thread never reads its own id
    // there.
    bool HeldByCaller() const {
        return depth_.load(std::memory_order_relaxed) > 0 &&
               pthread_equal(owner_.load(std::memory_order_relaxed), pthread_self()) != 0;
    }
    unsigned Depth() const { return depth_.load(std::memory_order_relaxed); }

private:
    void Taken() {
        const unsigned depth = depth_.load(std::memory_order_relaxed);
        if (depth == 0) owner_.store(pthread_self(), std::memory_order_relaxed);
        depth_.store(depth + 1, std::memory_order_release);
    }
    static void RenewInChild(void* self);

    pthread_mutex_t mutex_;
    // Written by the holder only, read in the child of fork() and by threads asking whether
    // they hold it: atomic for those reads. The holder sets the owner before it counts its first
    // depth and clears it after its last, so a depth of 0 always means free.
    std::atomic<pthread_t> owner_;
    std::atomic<unsigned> depth_;
    void (*abandonedInChild_)();
    ForkChildHook hook_;
};

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
