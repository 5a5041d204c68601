// The tables of the cross-process locks, their slots' turns and holds, the bounded waits, the
// look at the object's name once a second, and the close at unload and exit.
#include "platform/posix/locks/cross_lock.h"

#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/posix/fork_registry.h"
#include "platform/posix/locks/file_lock.h"
#include "platform/posix/locks/fork_safe_mutex.h"
#include "platform/posix/syscalls.h"

#if defined(__SANITIZE_THREAD__)
#define QD_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QD_THREAD_SANITIZER 1
#endif
#endif
#ifdef QD_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace qd {
namespace platform {
namespace posix {

namespace {

// Objects a table maps in the life of the process: the first, and one for each time the name
// came to name another (a logout removed it, say). Beyond that the table goes on with the locks
// on the files themselves.
constexpr int kMaxMappings = 8;
constexpr std::size_t kPurposeSize = 200;

// How a thread of this process holds a slot across processes: through the object it locked,
// or by a lock on the file itself.
struct CrossHold {
    LockObject* object;
    int fd;
};

constexpr CrossHold kNoHold = {nullptr, -1};

bool Holds(const CrossHold& hold) { return hold.object != nullptr || hold.fd >= 0; }

}  // namespace

struct CrossLock {
    ForkSafeMutex turn;
    CrossLockTable* table;  // the table whose slot this is
    unsigned slot;
    // Guarded by the turn.
    CrossHold hold;
    unsigned holdDepth;  // the depth of the turn's take that took the hold, which gives it back
    bool waitCut;        // the last wait for the hold ran out: only try, until a try gets it
    bool keptAtExit;     // the exit handler took this turn
};

struct CrossLockTable {
    // Read by every taker, changed under mapLock.
    std::atomic<LockObject*> current;
    std::atomic<long> nextLook;  // CLOCK_MONOTONIC_COARSE second of the next look at the name
    CrossLockTable* next;
    ForkSafeMutex mapLock;
    // Guarded by mapLock; every mapping stays until the close, since a thread may still hold a
    // slot of an object the name no longer names.
    MappedLockObject mapped[kMaxMappings];
    std::atomic<CrossLock*> slots[kLockSlots];
    TurnsAtExit atExit;
    int mappedCount;  // guarded by mapLock
    std::atomic<bool> closed;
    std::atomic<bool> toldCut;
    char purpose[kPurposeSize];
};

namespace {

// The first tables and locks lie in the library's own data, so that a library that is unloaded
// leaves none of them behind; only a process with more purposes or folders than these (a test)
// takes more from the heap. Every type here is trivially constructible: the library's loader
// hook may take a lock before any initialiser of this file has run.
static_assert(std::is_trivially_default_constructible<CrossLock>::value &&
                  std::is_trivially_default_constructible<CrossLockTable>::value,
              "locks and tables in the library's data must need no initialiser");

constexpr int kStoredTables = 4;
constexpr int kStoredLocks = 16;
CrossLockTable g_storedTables[kStoredTables];
CrossLock g_storedLocks[kStoredLocks];
int g_tablesTaken;  // guarded by g_tablesLock
std::atomic<int> g_locksTaken{0};

std::atomic<CrossLockTable*> g_tables{nullptr};
ForkSafeMutex g_tablesLock;  // guards the making of tables and of their locks
pthread_once_t g_setUpOnce = PTHREAD_ONCE_INIT;

// ---- Clocks ----------------------------------------------------------------------------------

long CoarseSeconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<long>(now.tv_sec);
}

struct timespec In(clockid_t clock, int seconds) {
    struct timespec t;
    clock_gettime(clock, &t);
    t.tv_sec += seconds;
    return t;
}

// ---- Fork ------------------------------------------------------------------------------------

// A hold that a thread of the parent had is not the child's: the parent gives it back. The
// child only lets go of its copy of a file lock's descriptor (the description, and its lock,
// stay the parent's).
void ForgetHoldsInChild(void*) {
    for (CrossLockTable* t = g_tables.load(std::memory_order_acquire); t != nullptr; t = t->next) {
        for (std::atomic<CrossLock*>& slot : t->slots) {
            CrossLock* lock = slot.load(std::memory_order_acquire);
            if (lock == nullptr) continue;
            if (lock->hold.fd >= 0) Sys().close(lock->hold.fd);
            lock->hold = kNoHold;
        }
    }
}

ForkChildHook g_forkHook{&ForgetHoldsInChild, nullptr, nullptr, nullptr, false};

void SetUp() {
    g_tablesLock.Init();
    AddForkChildHook(&g_forkHook, ForkStage::kState);
}

// ---- The object of a table -------------------------------------------------------------------

// The mapping of the object at path: one the table has (the name came back to it), or a new one.
LockObject* MapAt(CrossLockTable* t, const char* path) {
    MappedLockObject m;
    if (!MapLockObject(path, &m)) return nullptr;
    for (int i = 0; i < t->mappedCount; ++i) {
        if (t->mapped[i].device == m.device && t->mapped[i].inode == m.inode) {
            UnmapLockObject(&m);
            return t->mapped[i].object;
        }
    }
    if (t->mappedCount == kMaxMappings) {
        UnmapLockObject(&m);
        return nullptr;
    }
    t->mapped[t->mappedCount++] = m;
    return m.object;
}

const MappedLockObject* MappingOf(const CrossLockTable* t, const LockObject* object) {
    for (int i = 0; i < t->mappedCount; ++i)
        if (t->mapped[i].object == object) return &t->mapped[i];
    return nullptr;
}

// Looks the object's name up again: the object it names now becomes the table's. Where the name
// holds nothing of ours the table has no object, and the locks fall back on the files.
void LookAtTheName(CrossLockTable* t, long now) {
    t->mapLock.Lock();
    if (now >= t->nextLook.load(std::memory_order_relaxed) &&
        !t->closed.load(std::memory_order_relaxed)) {
        char path[kLockObjectPathSize];
        if (LockObjectPath(t->purpose, path, sizeof path)) {
            LockObject* current = t->current.load(std::memory_order_relaxed);
            const MappedLockObject* mapping = MappingOf(t, current);
            if (mapping == nullptr || !NamesMappedObject(path, *mapping))
                t->current.store(MapAt(t, path), std::memory_order_release);
        }
        t->nextLook.store(now + 1, std::memory_order_relaxed);
    }
    t->mapLock.Unlock();
}

LockObject* CurrentObject(CrossLockTable* t) {
    const long now = CoarseSeconds();
    if (now >= t->nextLook.load(std::memory_order_relaxed)) LookAtTheName(t, now);
    return t->current.load(std::memory_order_acquire);
}

// ---- Holds -----------------------------------------------------------------------------------

enum class SlotResult { kHeld, kTimedOut, kUnusable };

// ThreadSanitizer counts a timed wait's EOWNERDEAD as no take, and would then call the unlock
// of the mutex held an unlock of a free one: it is told of the take.
void NoteTheTakeForThreadSanitizer(pthread_mutex_t* mutex) {
#ifdef QD_THREAD_SANITIZER
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
#else
    (void)mutex;
#endif
}

// Takes a slot's mutex, waiting kCrossWaitSeconds at most, or only trying. A holder that died
// holding it may have left its work cut short, but a lock has no state of its own to repair: it
// is declared consistent again, and is held.
SlotResult LockSlot(pthread_mutex_t* mutex, bool onlyTry) {
    int rc = pthread_mutex_trylock(mutex);
    if (rc == EBUSY && !onlyTry) {
        const struct timespec deadline = In(CLOCK_REALTIME, kCrossWaitSeconds);
        do {
            rc = pthread_mutex_timedlock(mutex, &deadline);
        } while (rc == EAGAIN || rc == EINTR);
        if (rc == EOWNERDEAD) NoteTheTakeForThreadSanitizer(mutex);
    }
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(mutex);
        rc = 0;
    }
    if (rc == 0) return SlotResult::kHeld;
    return rc == EBUSY || rc == ETIMEDOUT ? SlotResult::kTimedOut : SlotResult::kUnusable;
}

// Says once per table and process that a holder kept the lock past the longest wait.
void TellTheWaitWasCut(CrossLockTable* t, const char* file) {
    if (t->toldCut.exchange(true)) return;
    char text[512];
    const int n = std::snprintf(text, sizeof text,
                                "QDDebugApi: %s: another process has held the lock %s for %d s "
                                "(stopped?); going on without it until it is free\n",
                                file, t->purpose, kCrossWaitSeconds);
    if (n > 0)
        WriteFully(STDERR_FILENO, text,
                   static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n)
                                                             : sizeof text - 1);
}

void Held(CrossLock* lock, const CrossHold& hold) {
    lock->hold = hold;
    lock->holdDepth = lock->turn.Depth();
    lock->waitCut = false;
}

void Cut(CrossLock* lock, const char* file) {
    if (!lock->waitCut) TellTheWaitWasCut(lock->table, file);
    lock->waitCut = true;
}

void TakeHold(CrossLock* lock, const char* file, int openFlags) {
    if (LockObject* object = CurrentObject(lock->table)) {
        switch (LockSlot(&object->slots[lock->slot].mutex, lock->waitCut)) {
            case SlotResult::kHeld: return Held(lock, CrossHold{object, -1});
            case SlotResult::kTimedOut: return Cut(lock, file);
            case SlotResult::kUnusable: break;  // never left so by a holder: the file stands in
        }
    }
    const struct timespec deadline = In(CLOCK_MONOTONIC, lock->waitCut ? 0 : kCrossWaitSeconds);
    int fd = -1;
    switch (LockFile(file, openFlags, deadline, &fd)) {
        case FileLockResult::kHeld: return Held(lock, CrossHold{nullptr, fd});
        case FileLockResult::kTimedOut: return Cut(lock, file);
        case FileLockResult::kReader:    // another user's: costs the exclusion only
        case FileLockResult::kUnusable:  // the caller's own use of the file will say why
            return;
    }
}

void GiveHold(CrossLock* lock) {
    CrossHold& hold = lock->hold;
    if (hold.object != nullptr) pthread_mutex_unlock(&hold.object->slots[lock->slot].mutex);
    if (hold.fd >= 0) UnlockFile(hold.fd);
    hold = kNoHold;
}

// ---- Turns -----------------------------------------------------------------------------------

bool Closed(const CrossLock* lock) {
    return lock->table != nullptr && lock->table->closed.load(std::memory_order_acquire);
}

// The turn, without a clock while it is free. A waiter looks every kExitWaitSeconds whether the
// exit handler has run meanwhile, and then gives up.
bool LockTurn(CrossLock* lock) {
    if (lock->turn.TryLock()) return true;
    for (;;) {
        if (lock->turn.LockUntil(In(CLOCK_REALTIME, kExitWaitSeconds))) return true;
        if (Closed(lock)) return false;
    }
}

CrossLock* NewLock(CrossLockTable* table, unsigned slot) {
    const int stored = g_locksTaken.fetch_add(1, std::memory_order_relaxed);
    auto* lock = stored < kStoredLocks ? &g_storedLocks[stored] : new (std::nothrow) CrossLock;
    if (lock == nullptr) return nullptr;
    lock->turn.Init();
    lock->table = table;
    lock->slot = slot;
    lock->hold = kNoHold;
    lock->holdDepth = 0;
    lock->waitCut = false;
    lock->keptAtExit = false;
    return lock;
}

CrossLockTable* FindTable(const char* purpose) {
    for (CrossLockTable* t = g_tables.load(std::memory_order_acquire); t != nullptr; t = t->next)
        if (std::strcmp(t->purpose, purpose) == 0) return t;
    return nullptr;
}

// The caller holds g_tablesLock.
CrossLockTable* NewTable(const char* purpose, TurnsAtExit atExit) {
    auto* t = g_tablesTaken < kStoredTables ? &g_storedTables[g_tablesTaken++]
                                            : new (std::nothrow) CrossLockTable;
    if (t == nullptr) return nullptr;
    std::memcpy(t->purpose, purpose, std::strlen(purpose) + 1);
    t->atExit = atExit;
    t->mapLock.Init();
    t->mappedCount = 0;
    t->current.store(nullptr, std::memory_order_relaxed);
    t->nextLook.store(0, std::memory_order_relaxed);
    t->closed.store(false, std::memory_order_relaxed);
    t->toldCut.store(false, std::memory_order_relaxed);
    for (std::atomic<CrossLock*>& slot : t->slots) slot.store(nullptr, std::memory_order_relaxed);
    return t;
}

// ---- The close -------------------------------------------------------------------------------

// Takes every turn of the table until deadline. True when all were had and none is held by
// this thread from before (exit() called from inside a lock), so that no hold is left.
bool TakeEveryTurn(CrossLockTable* t, const struct timespec& deadline) {
    bool all = true;
    for (std::atomic<CrossLock*>& slot : t->slots) {
        CrossLock* lock = slot.load(std::memory_order_acquire);
        if (lock == nullptr) continue;
        lock->keptAtExit = lock->turn.TryLock() || lock->turn.LockUntil(deadline);
        if (!lock->keptAtExit || Holds(lock->hold)) all = false;
    }
    return all;
}

void UnmapAll(CrossLockTable* t) {
    t->mapLock.Lock();
    t->current.store(nullptr, std::memory_order_release);
    for (int i = 0; i < t->mappedCount; ++i) UnmapLockObject(&t->mapped[i]);
    t->mappedCount = 0;
    t->mapLock.Unlock();
}

void GiveBackTurns(CrossLockTable* t) {
    for (std::atomic<CrossLock*>& slot : t->slots) {
        CrossLock* lock = slot.load(std::memory_order_acquire);
        if (lock != nullptr && lock->keptAtExit) lock->turn.Unlock();
    }
}

// The library's destructor, at unload and at exit(), while other threads may still be taking
// locks (at exit() they go on until the kernel ends them).
__attribute__((destructor)) void CloseAtUnload() { CloseCrossLocks(); }

}  // namespace

bool FolderKeyOf(const char* path, LockKey* key) {
    const char* slash = std::strrchr(path, '/');
    char folder[4096];
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
    } else {
        const std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
        if (n >= sizeof folder) return false;
        std::memcpy(folder, path, n);
        folder[n] = '\0';
    }
    struct stat st;
    if (Sys().stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    key->dev = st.st_dev;
    key->ino = st.st_ino;
    return true;
}

CrossLockTable* CrossLockTableOf(const char* purpose, TurnsAtExit atExit) {
    char probe[kLockObjectPathSize];
    if (std::strlen(purpose) >= kPurposeSize || std::strchr(purpose, '/') != nullptr ||
        !LockObjectPath(purpose, probe, sizeof probe))
        return nullptr;
    pthread_once(&g_setUpOnce, &SetUp);
    if (CrossLockTable* t = FindTable(purpose)) return t;
    g_tablesLock.Lock();
    CrossLockTable* t = FindTable(purpose);
    if (t == nullptr && (t = NewTable(purpose, atExit)) != nullptr) {
        t->next = g_tables.load(std::memory_order_relaxed);
        g_tables.store(t, std::memory_order_release);
    }
    g_tablesLock.Unlock();
    return t;
}

CrossLock* CrossLockOf(CrossLockTable* table, const LockKey& key) {
    const unsigned slot = LockSlotOf(key);
    std::atomic<CrossLock*>& entry = table->slots[slot];
    if (CrossLock* lock = entry.load(std::memory_order_acquire)) return lock;
    g_tablesLock.Lock();
    CrossLock* lock = entry.load(std::memory_order_relaxed);
    if (lock == nullptr && (lock = NewLock(table, slot)) != nullptr)
        entry.store(lock, std::memory_order_release);
    g_tablesLock.Unlock();
    return lock;
}

bool CrossLockAcquire(CrossLock* lock, const char* file, int openFlags) {
    if (!LockTurn(lock)) return false;
    if (lock->table != nullptr && !Holds(lock->hold) && !Closed(lock))
        TakeHold(lock, file, openFlags);
    return true;
}

bool CrossLockAcquireBy(CrossLock* lock, const char* file, int openFlags,
                        const struct timespec& deadline) {
    if (!lock->turn.TryLock() && !lock->turn.LockUntil(deadline)) return false;
    if (lock->table != nullptr && !Holds(lock->hold) && !Closed(lock))
        TakeHold(lock, file, openFlags);
    return true;
}

void CrossLockRelease(CrossLock* lock) {
    if (!lock->turn.HeldByCaller()) return;
    if (Holds(lock->hold) && lock->turn.Depth() == lock->holdDepth) GiveHold(lock);
    lock->turn.UnlockHeld();
}

bool CrossLockHeldByCaller(CrossLock* lock) { return lock->turn.HeldByCaller(); }

bool CrossLockHeldBy(CrossLock* lock, std::uint64_t thread) { return lock->turn.HeldBy(thread); }

void CloseCrossLocks() {
    const struct timespec deadline = In(CLOCK_REALTIME, kExitWaitSeconds);
    for (CrossLockTable* t = g_tables.load(std::memory_order_acquire); t != nullptr; t = t->next) {
        const bool noHoldLeft = TakeEveryTurn(t, deadline);
        t->closed.store(true, std::memory_order_release);
        if (noHoldLeft) UnmapAll(t);
        if (t->atExit == TurnsAtExit::kGivenBack) GiveBackTurns(t);
    }
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
