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

#include <atomic>
#include <new>
#include <string>

#include "platform/backend.h"
#include "platform/posix/cross_lock.h"

namespace qd {
namespace platform {

namespace {

using posix::CrossLock;

struct LogGuard {
    posix::CrossLockTable* table;
    CrossLock* unbound;             // the turn of this process's threads, until bound
    std::atomic<CrossLock*> bound;  // the lock of the log's folder, once known
    std::string logPath;            // the path it was bound with, for a lock on the file
    LogGuard* next;                 // every guard of the process, which keeps them all
};

std::atomic<LogGuard*> g_guards{nullptr};

// Binds the guard to the folder of logPath; the caller holds the guard's unbound turn.
void Bind(LogGuard* guard, const char* logPath) {
    posix::LockKey key;
    if (logPath[0] == '\0' || !posix::FolderKeyOf(logPath, &key)) return;
    CrossLock* lock = posix::CrossLockOf(guard->table, key);
    if (lock == nullptr) return;
    try {
        guard->logPath = logPath;
    } catch (const std::bad_alloc&) {
        return;  // without memory the guard stays unbound, and is asked to bind again next time
    }
    guard->bound.store(lock, std::memory_order_release);
}

}  // namespace

GuardHandle backend::GuardOpen(const char* name) {
    posix::CrossLockTable* table = posix::CrossLockTableOf(name, posix::TurnsAtExit::kKept);
    if (table == nullptr) return nullptr;
    auto* guard =
        new (std::nothrow) LogGuard{table, posix::NewProcessLock(), {nullptr}, {}, nullptr};
    if (guard == nullptr) return nullptr;
    if (guard->unbound == nullptr) {
        delete guard;
        return nullptr;
    }
    guard->next = g_guards.load(std::memory_order_relaxed);
    while (!g_guards.compare_exchange_weak(guard->next, guard, std::memory_order_release,
                                           std::memory_order_relaxed)) {
    }
    return guard;
}

// The guard is kept: other threads of the process may still be logging through it (a library's
// destructors run at exit(), while they do, unlike Windows, which ends them first). It costs a
// few hundred bytes; the lock objects themselves are let go at unload (cross_lock.h).
void backend::GuardClose(GuardHandle /*guard*/) {}

bool backend::GuardAcquire(GuardHandle handle, const char* logPath) {
    auto* guard = static_cast<LogGuard*>(handle);
    CrossLock* lock = guard->bound.load(std::memory_order_acquire);
    if (lock == nullptr) {
        if (!posix::CrossLockAcquire(guard->unbound, "", 0)) return false;
        if (guard->bound.load(std::memory_order_relaxed) == nullptr) Bind(guard, logPath);
        lock = guard->bound.load(std::memory_order_relaxed);
        if (lock == nullptr) return true;  // holding the unbound turn
        posix::CrossLockRelease(guard->unbound);
    }
    // Without a lock of either kind the log cannot be opened for writing either, so the writer
    // that goes on finds that out for itself.
    return posix::CrossLockAcquire(lock, guard->logPath.c_str(), O_WRONLY | O_CREAT);
}

void backend::GuardRelease(GuardHandle handle) {
    auto* guard = static_cast<LogGuard*>(handle);
    if (posix::CrossLockHeldByCaller(guard->unbound)) {
        posix::CrossLockRelease(guard->unbound);
        return;
    }
    if (CrossLock* lock = guard->bound.load(std::memory_order_acquire))
        posix::CrossLockRelease(lock);
}

}  // namespace platform
}  // namespace qd
