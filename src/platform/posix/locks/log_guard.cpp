// The cross-process log guard: the cross-process lock (cross_lock.h) of the log's folder, in
// the table of the guard's name. A guard is bound to its log when it is first taken with a
// log's path, and stays bound to that folder: processes writing logs in different folders wait
// on each other only when their folders share a slot. Until a path names a folder that exists,
// the guard serialises the threads of this process only: without a folder no log can be
// written.
//
// At exit() the guard's turns are taken and kept (cross_lock.h, TurnsAtExit::kKept): a line
// being written is finished, and no other thread of the process begins one that the end of the
// process could cut. The thread that runs exit() logs on, on the turns it holds; a line of
// another thread waits a second at most and is then dropped, so the process always ends.
#include <fcntl.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/backend.h"
#include "platform/posix/locks/cross_lock.h"
#include "platform/posix/locks/fork_safe_mutex.h"

namespace qd {
namespace platform {

namespace {

using posix::CrossLock;

constexpr std::size_t kLogPathRoom = 1024;
constexpr char kWithoutTheGuard[] =
    "its lines are written whole meanwhile, and a start of the log appends its header instead "
    "of emptying or keeping the log";

struct LogGuard {
    posix::CrossLockTable* table;
    posix::ForkSafeMutex unbound;   // the turn of this process's threads, until bound
    std::atomic<CrossLock*> bound;  // the lock of the log's folder, once known
    char logPath[kLogPathRoom];     // the path it was bound with, for a lock on the file
    LogGuard* next;                 // every guard of the process, which keeps them all
};

// The first guards lie in the library's own data, so that an unloaded library leaves none behind
// (trivially constructible, since the loader hook opens one before any initialiser runs).
static_assert(std::is_trivially_default_constructible<LogGuard>::value,
              "guards in the library's data must need no initialiser");
constexpr int kStoredGuards = 4;
LogGuard g_storedGuards[kStoredGuards];
std::atomic<int> g_guardsTaken{0};
std::atomic<LogGuard*> g_guards{nullptr};

LogGuard* NewGuard() {
    const int stored = g_guardsTaken.fetch_add(1, std::memory_order_relaxed);
    return stored < kStoredGuards ? &g_storedGuards[stored] : new (std::nothrow) LogGuard;
}

// Binds the guard to the folder of logPath; the caller holds the guard's unbound turn.
void Bind(LogGuard* guard, const char* logPath) {
    posix::LockKey key;
    const std::size_t length = std::strlen(logPath);
    if (length == 0 || length >= kLogPathRoom || !posix::FolderKeyOf(logPath, &key)) return;
    CrossLock* lock = posix::CrossLockOf(guard->table, key);
    if (lock == nullptr) return;  // without memory: asked to bind again next time
    std::memcpy(guard->logPath, logPath, length + 1);
    guard->bound.store(lock, std::memory_order_release);
}

}  // namespace

GuardHandle backend::GuardOpen(const char* name) {
    posix::CrossLockTable* table =
        posix::CrossLockTableOf(name, posix::TurnsAtExit::kKept, kWithoutTheGuard);
    if (table == nullptr) return nullptr;
    LogGuard* guard = NewGuard();
    if (guard == nullptr) return nullptr;
    guard->table = table;
    guard->unbound.Init();
    guard->bound.store(nullptr, std::memory_order_relaxed);
    guard->logPath[0] = '\0';
    guard->next = g_guards.load(std::memory_order_relaxed);
    while (!g_guards.compare_exchange_weak(guard->next, guard, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
    return guard;
}

// The guard is kept: other threads of the process may still be logging through it (a library's
// destructors run at exit(), while they do, unlike Windows, which ends them first). The lock
// objects themselves are let go at unload (cross_lock.h).
void backend::GuardClose(GuardHandle /*guard*/) {}

bool backend::GuardAcquire(GuardHandle guard, const char* logPath) {
    auto* logGuard = static_cast<LogGuard*>(guard);
    CrossLock* lock = logGuard->bound.load(std::memory_order_acquire);
    if (lock == nullptr) {
        logGuard->unbound.Lock();
        if (logGuard->bound.load(std::memory_order_relaxed) == nullptr) Bind(logGuard, logPath);
        lock = logGuard->bound.load(std::memory_order_relaxed);
        if (lock == nullptr) return true;  // holding the unbound turn
        logGuard->unbound.Unlock();
    }
    // Without a lock of either kind the log cannot be opened for writing either, so the writer
    // that goes on finds that out for itself.
    return posix::CrossLockAcquire(lock, logGuard->logPath, O_WRONLY | O_CREAT);
}

bool backend::GuardHeldBy(GuardHandle guard, std::uint64_t thread) {
    auto* logGuard = static_cast<LogGuard*>(guard);
    if (logGuard->unbound.HeldBy(thread)) return true;
    CrossLock* lock = logGuard->bound.load(std::memory_order_acquire);
    return lock != nullptr && posix::CrossLockHeldBy(lock, thread);
}

// The guard is bound by the log's start, long before a crash: an unbound one is not bound here,
// which would take memory, and holds the process's own threads apart only.
bool backend::GuardAcquireBounded(GuardHandle guard, const char* /*logPath*/) {
    auto* logGuard = static_cast<LogGuard*>(guard);
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += posix::kCrossWaitSeconds;
    CrossLock* lock = logGuard->bound.load(std::memory_order_acquire);
    if (lock == nullptr) return logGuard->unbound.LockUntil(deadline);
    return posix::CrossLockAcquireBy(lock, logGuard->logPath, O_WRONLY | O_CREAT, deadline);
}

// Before the guard is bound to a folder there is no log to protect, and no hold.
bool backend::GuardHeld(GuardHandle guard) {
    CrossLock* lock = static_cast<LogGuard*>(guard)->bound.load(std::memory_order_acquire);
    return lock != nullptr && posix::CrossLockHoldsOthersOff(lock);
}

void backend::GuardRelease(GuardHandle guard) {
    auto* logGuard = static_cast<LogGuard*>(guard);
    if (logGuard->unbound.HeldByCaller()) {
        logGuard->unbound.Unlock();
        return;
    }
    if (CrossLock* lock = logGuard->bound.load(std::memory_order_acquire))
        posix::CrossLockRelease(lock);
}

}  // namespace platform
}  // namespace qd
