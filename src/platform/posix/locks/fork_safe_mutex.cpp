// The fork-safe recursive mutex: a futex word with its holder and depth beside it. The futex
// is called directly, as the C library's own mutexes do: it is a lock's inside, not a system
// service a test would make fail (the system-call seam leaves the locks out too).
#include "platform/posix/locks/fork_safe_mutex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <type_traits>

namespace qd {
namespace platform {
namespace posix {

static_assert(std::is_trivially_default_constructible<ForkSafeMutex>::value,
              "a ForkSafeMutex in static storage must need no initialiser");

__thread std::uint64_t t_lockThreadId __attribute__((tls_model("initial-exec"))) = kUnnamedThread;

namespace {

// The last number a thread was given; 0, no mutex's owner, is no thread's.
std::atomic<std::uint64_t> g_lastLockThreadId{0};

// Whether the time on CLOCK_REALTIME is still before deadline.
bool Before(const struct timespec& deadline) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec < deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec < deadline.tv_nsec);
}

// Sleeps while *word holds value: until woken, interrupted, or (with a deadline on
// CLOCK_REALTIME) the deadline passed. False only when a timed wait cannot go on: the deadline
// passed, or was no time at all (EINVAL, as pthread_mutex_timedlock refuses it). A wait without
// a deadline never gives up. Where the kernel refuses the sleep itself (a seccomp filter that
// does not know the timed wait), the caller tries again at once, and a timed wait watches its
// deadline here, so that it still ends.
bool FutexWait(std::atomic<int>* word, int value, const struct timespec* deadline) {
    const long rc = deadline == nullptr
                        ? syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0)
                        : syscall(SYS_futex, word, FUTEX_WAIT_BITSET_PRIVATE | FUTEX_CLOCK_REALTIME,
                                  value, deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
    if (rc == 0 || deadline == nullptr || errno == EINTR || errno == EAGAIN) return true;
    if (errno == ETIMEDOUT || errno == EINVAL) return false;
    return Before(*deadline);
}

// Takes the word for a thread that found it taken: marks it as having sleepers and sleeps until
// it is given back, then takes it marked so, since another sleeper may still be there (the
// mutex of Drepper's "Futexes Are Tricky"). False when the deadline passed first. errno stays
// as the caller had it, as a pthread mutex leaves it: the sleep's EAGAIN, EINTR or ETIMEDOUT
// would otherwise take the place of the error of a call made before the take, which the caller
// may read after it (LastError()).
bool TakeContended(std::atomic<int>* word, int free, int sleepers,
                   const struct timespec* deadline) {
    const int callersErrno = errno;
    bool taken = true;
    while (taken && word->exchange(sleepers, std::memory_order_acquire) != free)
        taken = FutexWait(word, sleepers, deadline);
    errno = callersErrno;
    return taken;
}

}  // namespace

std::uint64_t NewLockThreadId() {
    t_lockThreadId = g_lastLockThreadId.fetch_add(1, std::memory_order_relaxed) + 1;
    return t_lockThreadId;
}

void ForkSafeMutex::Init(void (*abandonedInChild)()) {
    word_.store(kFree, std::memory_order_relaxed);
    owner_.store(0, std::memory_order_relaxed);
    depth_.store(0, std::memory_order_relaxed);
    abandonedInChild_ = abandonedInChild;
#ifdef QD_FORK_SAFE_MUTEX_TSAN
    __tsan_mutex_create(this, __tsan_mutex_write_reentrant);
#endif
    hook_ = ForkChildHook{&ForkSafeMutex::RenewInChild, this, nullptr, nullptr, false};
    AddForkChildHook(&hook_, ForkStage::kLocks);
}

void ForkSafeMutex::Destroy() {
    RemoveForkChildHook(&hook_, ForkStage::kLocks);
#ifdef QD_FORK_SAFE_MUTEX_TSAN
    __tsan_mutex_destroy(this, 0);
#endif
}

bool ForkSafeMutex::WaitForIt(const struct timespec* deadline) {
    return TakeContended(&word_, kFree, kSleepers, deadline);
}

void ForkSafeMutex::WakeOne() {
    syscall(SYS_futex, &word_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

// In the child only the forking thread is left, with the number it had in the parent: the owner
// it finds is itself when it held the mutex. The word is then left taken, without sleepers
// (they stayed in the parent); otherwise the mutex starts free.
void ForkSafeMutex::RenewInChild(void* self) {
    auto* m = static_cast<ForkSafeMutex*>(self);
    if (m->HeldByCaller()) {
        m->word_.store(kTaken, std::memory_order_relaxed);
        return;
    }
    const unsigned depth = m->depth_.load(std::memory_order_relaxed);
    m->owner_.store(0, std::memory_order_relaxed);
    m->depth_.store(0, std::memory_order_relaxed);
    m->word_.store(kFree, std::memory_order_relaxed);
    if (depth > 0 && m->abandonedInChild_ != nullptr) m->abandonedInChild_();
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
