// The backend's one in-process mutex: recursive, and usable at once in the child of fork().
//
// fork() copies a mutex as it is, so one that another thread held at the fork would stay taken
// in the child forever. Waiting in a prepare handler until every mutex is free is no cure:
// stateLock is held across the box, which waits for a person, and across calls into the host,
// which may wait for the forking thread. So each mutex records its holder and depth, and the
// fork registry (fork_registry.h) renews every mutex in the child: free, or still held by the
// forking thread as often as before. When another thread was the holder, what it did under the
// mutex does not go on in the child: the mutex's abandoned handler, when it has one, runs there
// to put that back in order.
//
// The mutex is a futex word of its own (free, taken, taken with sleepers) with the holder and
// depth beside it, rather than a pthread mutex: every export takes stateLock, and a recursive
// pthread mutex keeps its own holder and count, which this one would have to keep again, and
// asks pthread_self for them. Taking a free mutex is one compare-and-swap and giving it back one
// exchange, the least a lock that wakes sleepers can do; a nested take or give touches no
// shared word.
//
// A signal handler may take a mutex its thread holds (it nests), but not one its thread is in
// the middle of taking or giving back: between the word and the holder it would wait for
// itself, as with the C library's own mutexes.
//
// The recursive lock of platform.h (stateLock), the turns of the cross-process locks
// (cross_lock.h) and the backend's other private mutexes are all of this one type.
#ifndef QD_PLATFORM_POSIX_FORK_SAFE_MUTEX_H
#define QD_PLATFORM_POSIX_FORK_SAFE_MUTEX_H

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include "platform/posix/fork_registry.h"

#if defined(__has_include)
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define QD_HAVE_SINGLE_THREADED 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define QD_FORK_SAFE_MUTEX_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QD_FORK_SAFE_MUTEX_TSAN 1
#endif
#endif
#ifdef QD_FORK_SAFE_MUTEX_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace qd {
namespace platform {
namespace posix {

// A number for the calling thread that no other thread of the process has, before or after
// it. The thread pointer (and pthread_self) will not do: the C library gives a new thread the
// stack, and so the thread pointer, of one that ended, and a mutex that a thread left taken when
// it ended (a host callback that called pthread_exit) would then be the new thread's to take
// again and give back. The number is drawn from one counter at the thread's first take and kept
// in a variable of the thread's own, read with one load beside the thread pointer
// (initial-exec); the child of fork() keeps the forking thread's, so that a holder stays the
// holder there without being told. Until its first take a thread has kUnnamedThread, which is
// no mutex's owner: asking whether it holds a mutex, or taking one again, needs no test of
// whether the thread has its number yet.
constexpr std::uint64_t kUnnamedThread = ~std::uint64_t{0};
extern __thread std::uint64_t t_lockThreadId __attribute__((tls_model("initial-exec")));
std::uint64_t NewLockThreadId();
// The caller's number, kUnnamedThread when it has none yet.
inline std::uint64_t CallerId() { return t_lockThreadId; }
// The same, given it when it has none: for the taking of a mutex.
inline std::uint64_t NamedCallerId(std::uint64_t id) {
    return __builtin_expect(id != kUnnamedThread, 1) ? id : NewLockThreadId();
}

// Trivially constructible, so that one in static storage is ready before any initialiser runs;
// Init makes it usable.
class ForkSafeMutex {
public:
    // Ready for use and known to the fork registry until Destroy.
    void Init(void (*abandonedInChild)() = nullptr);
    void Destroy();

    void Lock() {
        const std::uint64_t self = CallerId();
        NoteLockStart(0);
        if (owner_.load(std::memory_order_relaxed) == self) {
            depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        } else {
            if (!TakeAlone()) {
                int expected = kFree;
                if (!word_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
                    WaitForIt(nullptr);
            }
            TakenFirst(NamedCallerId(self));
        }
        NoteLockEnd(0);
    }
    // Takes it without waiting; false when another thread holds it.
    bool TryLock() { return TakeBy(nullptr); }
    // Waits for it until deadline on CLOCK_REALTIME; false when that passed first.
    bool LockUntil(const struct timespec& deadline) { return TakeBy(&deadline); }
    // Gives back one of the caller's holds. Does nothing for a caller that holds none.
    void Unlock() {
        if (HeldByCaller()) UnlockHeld();
    }
    // The same, for a caller that knows it holds it.
    void UnlockHeld() {
        NoteUnlockStart();
        const unsigned depth = depth_.load(std::memory_order_relaxed) - 1;
        depth_.store(depth, std::memory_order_relaxed);
        if (depth == 0) {
            owner_.store(0, std::memory_order_relaxed);
            if (OnlyThread()) {
                word_.store(kFree, std::memory_order_relaxed);
            } else if (word_.exchange(kFree, std::memory_order_release) == kSleepers) {
                WakeOne();
            }
        }
        NoteUnlockEnd();
    }

    // Whether the calling thread holds it, and how often. Only the holder ever writes its own id
    // into owner, and it clears it before it lets go, so another thread never reads its own id
    // there (nor does a thread without a number, whose kUnnamedThread no holder writes); and a
    // depth of 0 always means free.
    bool HeldByCaller() const { return owner_.load(std::memory_order_relaxed) == CallerId(); }
    // Whether the thread of that number holds it: for a crash, whose handler asks of the
    // crashing thread. A thread without a number holds none.
    bool HeldBy(std::uint64_t id) const {
        return id != kUnnamedThread && owner_.load(std::memory_order_relaxed) == id;
    }
    unsigned Depth() const { return depth_.load(std::memory_order_relaxed); }

private:
    // The futex word's states.
    static constexpr int kFree = 0;
    static constexpr int kTaken = 1;
    static constexpr int kSleepers = 2;  // taken, and a thread may sleep on it: wake one

    // While the process has one thread, nobody else can take the word or sleep on it: it is
    // taken and given back with plain stores, no locked instruction, as the C library does for
    // its own mutexes. Only the calling thread can start another thread, and that start orders
    // the stores before anything the new thread does.
    static bool OnlyThread() {
#ifdef QD_HAVE_SINGLE_THREADED
        return __libc_single_threaded != 0;
#else
        return false;
#endif
    }
    bool TakeAlone() {
        if (!OnlyThread() || word_.load(std::memory_order_relaxed) != kFree) return false;
        word_.store(kTaken, std::memory_order_relaxed);
        return true;
    }
    void TakenFirst(std::uint64_t self) {
        owner_.store(self, std::memory_order_relaxed);
        depth_.store(1, std::memory_order_relaxed);
    }
    // Sleeps until it takes the word, or (with a deadline) until the deadline passed: false.
    bool WaitForIt(const struct timespec* deadline);
    // A try (no deadline: no wait) or a timed take.
    bool TakeBy(const struct timespec* deadline) {
        const std::uint64_t self = CallerId();
        NoteLockStart(kTryFlag);
        bool taken = true;
        if (owner_.load(std::memory_order_relaxed) == self) {
            depth_.store(depth_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        } else {
            int expected = kFree;
            taken = word_.compare_exchange_strong(expected, kTaken, std::memory_order_acquire,
                                                  std::memory_order_relaxed) ||
                    (deadline != nullptr && WaitForIt(deadline));
            if (taken) TakenFirst(NamedCallerId(self));
        }
        NoteLockEnd(taken ? kTryFlag : kTryFlag | kTryFailedFlag);
        return taken;
    }
    void WakeOne();
    static void RenewInChild(void* self);

    // ThreadSanitizer does not see the futex: it is told of every take and give, so that it
    // orders what the holders did and checks the order of the locks as for a pthread mutex.
#ifdef QD_FORK_SAFE_MUTEX_TSAN
    static constexpr unsigned kTryFlag = __tsan_mutex_try_lock;
    static constexpr unsigned kTryFailedFlag = __tsan_mutex_try_lock_failed;
    void NoteLockStart(unsigned flags) {
        __tsan_mutex_pre_lock(this, flags | __tsan_mutex_write_reentrant);
    }
    void NoteLockEnd(unsigned flags) {
        __tsan_mutex_post_lock(this, flags | __tsan_mutex_write_reentrant, 0);
    }
    void NoteUnlockStart() { __tsan_mutex_pre_unlock(this, 0); }
    void NoteUnlockEnd() { __tsan_mutex_post_unlock(this, 0); }
#else
    static constexpr unsigned kTryFlag = 0;
    static constexpr unsigned kTryFailedFlag = 0;
    void NoteLockStart(unsigned) {}
    void NoteLockEnd(unsigned) {}
    void NoteUnlockStart() {}
    void NoteUnlockEnd() {}
#endif

    std::atomic<int> word_;  // kFree, kTaken or kSleepers
    // Written by the holder only, read in the child of fork() and by threads asking whether
    // they hold it: atomic for those reads. The holder sets the owner before it counts its first
    // depth and clears it after its last. 0: no holder.
    std::atomic<std::uint64_t> owner_;
    std::atomic<unsigned> depth_;
    void (*abandonedInChild_)();
    ForkChildHook hook_;
};

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
