// The fork-safe recursive mutex: a recursive pthread mutex with its holder and depth beside it.
#include "platform/posix/fork_safe_mutex.h"

#include <type_traits>

namespace qd {
namespace platform {
namespace posix {

// Locking takes the pthread mutex first and then records holder and depth through Taken. After a
// fork, the registry calls RenewInChild on each registered mutex, which rebuilds it from that
// record. Init must therefore come before any other call.
static_assert(std::is_trivially_default_constructible<ForkSafeMutex>::value,
              "a ForkSafeMutex in static storage must need no initialiser");

namespace {

void InitRecursive(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace

void ForkSafeMutex::Init(void (*abandonedInChild)()) {
    InitRecursive(&mutex_);
    owner_.store(pthread_t{}, std::memory_order_relaxed);
    depth_.store(0, std::memory_order_relaxed);
    abandonedInChild_ = abandonedInChild;
    hook_ = ForkChildHook{&ForkSafeMutex::RenewInChild, this, nullptr, nullptr, false};
    // Registered last, so a fork never finds a hook whose mutex and record are not yet set.
    AddForkChildHook(&hook_, ForkStage::kLocks);
}

void ForkSafeMutex::Destroy() {
    // Unhooked first, so no child renews a destroyed mutex.
    RemoveForkChildHook(&hook_, ForkStage::kLocks);
    pthread_mutex_destroy(&mutex_);
}

void ForkSafeMutex::Lock() {
    pthread_mutex_lock(&mutex_);
    Taken();
}

bool ForkSafeMutex::LockUntil(const struct timespec& deadline) {
    if (pthread_mutex_timedlock(&mutex_, &deadline) != 0) return false;
    Taken();
    return true;
}

void ForkSafeMutex::RenewInChild(void* self) {
    auto* m = static_cast<ForkSafeMutex*>(self);
    const unsigned depth = m->depth_.load(std::memory_order_acquire);
    const bool forkerHeldIt =
        depth > 0 && pthread_equal(m->owner_.load(std::memory_order_relaxed), pthread_self());
    // Initialised over the copy without destroying it, since it may be locked.
    InitRecursive(&m->mutex_);
    if (forkerHeldIt) {
        // Bypasses Lock because depth_ already counts these holds: at depth 2 it locks twice, and
        // two Unlocks free it.
        for (unsigned i = 0; i < depth; ++i) pthread_mutex_lock(&m->mutex_);
        return;
    }
    m->owner_.store(pthread_t{}, std::memory_order_relaxed);
    m->depth_.store(0, std::memory_order_relaxed);
    // Runs after the reset, so the handler can take this mutex; those later in the list are not
    // renewed yet.
    if (depth > 0 && m->abandonedInChild_ != nullptr) m->abandonedInChild_();
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
