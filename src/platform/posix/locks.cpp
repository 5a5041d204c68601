// The recursive in-process lock, a recursive pthread mutex living in the caller's storage, made
// usable in the child of fork(); and the thread's cancellation state.
//
// fork() copies a mutex as it is, so a lock that another thread held at the fork would stay
// taken in the child forever, and one that the forking thread held would still name the
// parent's thread as its owner, whose unlock the child's thread is then refused. Waiting in a
// prepare handler until the lock is free is no cure: the lock is held across the box, which
// waits for a person, and across calls into the host, which may wait for the forking thread.
// So each lock records its holder and depth, and the child gives every lock a fresh mutex,
// taken again as often as before when the forking thread was the holder.
#include "platform/platform.h"

#include <pthread.h>

#include <atomic>
#include <new>

namespace qd {
namespace platform {

namespace {

struct LockBody {
    pthread_mutex_t mutex;
    // Written by the holder only, read in a child of fork(): atomic for that one read.
    std::atomic<pthread_t> owner;
    std::atomic<unsigned> depth;
    void (*abandonedInChild)();
};

static_assert(sizeof(LockBody) <= sizeof(RecursiveLock::storage),
              "RecursiveLock storage too small for the lock");
static_assert(alignof(LockBody) <= alignof(RecursiveLock),
              "RecursiveLock storage not aligned for the lock");

// The locks that exist, for the fork handler. The library has one; tests make a few more.
constexpr int kMaxLocks = 16;
std::atomic<LockBody*> g_locks[kMaxLocks];
pthread_once_t g_forkHandlerOnce = PTHREAD_ONCE_INIT;

LockBody* BodyOf(RecursiveLock* lock) {
    return std::launder(reinterpret_cast<LockBody*>(lock->storage));
}

void InitMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

// The holder sets owner before it counts its first depth and clears it after its last, so a
// depth of 0 always means free at the fork, whatever the owner field says.
void RenewInChild(LockBody* body) {
    const unsigned depth = body->depth.load(std::memory_order_acquire);
    const bool forkerHeldIt =
        depth > 0 && pthread_equal(body->owner.load(std::memory_order_relaxed), pthread_self());
    InitMutex(&body->mutex);
    if (forkerHeldIt) {
        for (unsigned i = 0; i < depth; ++i) pthread_mutex_lock(&body->mutex);
        return;
    }
    body->owner.store(pthread_t{}, std::memory_order_relaxed);
    body->depth.store(0, std::memory_order_relaxed);
    if (depth > 0 && body->abandonedInChild != nullptr) body->abandonedInChild();
}

void RenewLocksInChild() {
    for (std::atomic<LockBody*>& slot : g_locks)
        if (LockBody* body = slot.load(std::memory_order_acquire)) RenewInChild(body);
}

void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, RenewLocksInChild); }

void Register(LockBody* body) {
    pthread_once(&g_forkHandlerOnce, RegisterForkHandler);
    for (std::atomic<LockBody*>& slot : g_locks) {
        LockBody* expected = nullptr;
        if (slot.compare_exchange_strong(expected, body, std::memory_order_release)) return;
    }
}

void Unregister(LockBody* body) {
    for (std::atomic<LockBody*>& slot : g_locks) {
        LockBody* expected = body;
        if (slot.compare_exchange_strong(expected, nullptr)) return;
    }
}

}  // namespace

void LockCreate(RecursiveLock* lock, void (*abandonedInChild)()) {
    auto* body = new (lock->storage) LockBody;
    InitMutex(&body->mutex);
    body->owner.store(pthread_t{}, std::memory_order_relaxed);
    body->depth.store(0, std::memory_order_relaxed);
    body->abandonedInChild = abandonedInChild;
    Register(body);
}

void LockDestroy(RecursiveLock* lock) {
    LockBody* body = BodyOf(lock);
    Unregister(body);
    pthread_mutex_destroy(&body->mutex);
}

void LockAcquire(RecursiveLock* lock) {
    LockBody* body = BodyOf(lock);
    pthread_mutex_lock(&body->mutex);
    const unsigned depth = body->depth.load(std::memory_order_relaxed);
    if (depth == 0) body->owner.store(pthread_self(), std::memory_order_relaxed);
    body->depth.store(depth + 1, std::memory_order_release);
}

void LockRelease(RecursiveLock* lock) {
    LockBody* body = BodyOf(lock);
    const unsigned held = body->depth.load(std::memory_order_relaxed);
    if (held == 0) {  // not taken: the mutex refuses the unlock, and the count stays right
        pthread_mutex_unlock(&body->mutex);
        return;
    }
    const unsigned depth = held - 1;
    body->depth.store(depth, std::memory_order_relaxed);
    if (depth == 0) body->owner.store(pthread_t{}, std::memory_order_relaxed);
    pthread_mutex_unlock(&body->mutex);
}

int ThreadCancelDisable() {
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    return previous;
}

void ThreadCancelRestore(int previous) { pthread_setcancelstate(previous, nullptr); }

}  // namespace platform
}  // namespace qd
