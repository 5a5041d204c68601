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

// How a thread of this process holds a slot across processes: through the object whose mutex it
// locked, by a lock on a file, or both (where processes of the other width use the object too);
// whole when it keeps every other process's take out.
struct CrossHold {
    LockObject* object;
    int fd;
    bool whole;
};

constexpr CrossHold kNoHold = {nullptr, -1, false};

bool Holds(const CrossHold& hold) { return hold.object != nullptr || hold.fd >= 0; }

}  // namespace

struct CrossLock {
    ForkSafeMutex turn;
    CrossLockTable* table;  // the table whose slot this is
    unsigned slot;
    // Guarded by the turn.
    long quietUntil;  // CLOCK_MONOTONIC_COARSE second until which the hold is only tried
    CrossHold hold;
    unsigned holdDepth;  // the depth of the turn's take that took the hold, which gives it back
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
    std::atomic<bool> toldReader;
    const char* meanwhile;  // what goes on without the hold, for the notice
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

// The start of a take's wait where it made none.
constexpr struct timespec kNoWait = {-1, 0};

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

// now: CoarseSeconds().
LockObject* CurrentObject(CrossLockTable* t, long now) {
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

// Takes a slot's mutex after a first try that answered tried, waiting kCrossWaitSeconds at most,
// or only trying; *waitBegan is when it began to wait, left as it is when it did not. A holder that
// died holding it may have left its work cut short, but a lock has no state of its own to repair:
// it is declared consistent again, and is held.
SlotResult LockSlot(pthread_mutex_t* mutex, int tried, bool onlyTry, struct timespec* waitBegan) {
    int rc = tried;
    if (rc == EBUSY && !onlyTry) {
        clock_gettime(CLOCK_MONOTONIC, waitBegan);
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

void TellOnce(std::atomic<bool>* told, const char* text, int n, std::size_t size) {
    if (n <= 0 || told->exchange(true)) return;
    WriteFully(STDERR_FILENO, text,
               static_cast<std::size_t>(n) < size ? static_cast<std::size_t>(n) : size - 1);
}

// Says once per table and process that a holder kept the lock past the longest wait, or that
// a take after a long wait found it held.
void TellTheWaitWasCut(CrossLockTable* t, const char* file) {
    if (t->toldCut.load(std::memory_order_relaxed)) return;
    char text[768];
    const int n = std::snprintf(text, sizeof text,
                                "QDDebugApi: %s: another process keeps the lock %s for seconds "
                                "(stopped?); going on without it while it does: %s\n",
                                file, t->purpose, t->meanwhile);
    TellOnce(&t->toldCut, text, n, sizeof text);
}

// Says once per table and process that another user's read lock on the protected file, which
// stands in for the lock where the user has no folder for a lock file, keeps the lock out.
void TellAReaderIsInTheWay(CrossLockTable* t, const char* file) {
    if (t->toldReader.load(std::memory_order_relaxed)) return;
    char text[768];
    const int n = std::snprintf(text, sizeof text,
                                "QDDebugApi: %s: another user holds a read lock on it, where it "
                                "stands in for the lock %s; going on without it while they do: "
                                "%s\n",
                                file, t->purpose, t->meanwhile);
    TellOnce(&t->toldReader, text, n, sizeof text);
}

// After a long wait for the hold, whether it was had or not, the next takes only try it for
// kQuietSeconds: a process that keeps the lock for nearly the longest wait, again and again,
// costs a writer one wait in that time, not one a line. began.tv_sec is -1 when there was no
// wait.
void AfterAWait(CrossLock* lock, const struct timespec& began) {
    if (began.tv_sec < 0) return;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long waitedMs =
        (now.tv_sec - began.tv_sec) * 1000 + (now.tv_nsec - began.tv_nsec) / 1000000;
    if (waitedMs >= kLongWaitMs) lock->quietUntil = CoarseSeconds() + kQuietSeconds;
}

void Held(CrossLock* lock, const CrossHold& hold) {
    lock->hold = hold;
    lock->holdDepth = lock->turn.Depth();
}

void Cut(CrossLock* lock, const char* file) {
    TellTheWaitWasCut(lock->table, file);
    lock->quietUntil = CoarseSeconds() + kQuietSeconds;
}

// The lock on a file that stands in for the slot: the slot's byte of the user's lock file, or
// where that cannot be had, the protected file itself.
FileLockResult LockAFile(const CrossLock* lock, const char* file, int openFlags,
                         const struct timespec& deadline, int* fd) {
    char lockFile[kLockObjectPathSize];
    if (LockFilePath(lock->table->purpose, lockFile, sizeof lockFile)) {
        const FileLockResult result = LockSlotOfLockFile(lockFile, lock->slot, deadline, fd);
        if (result != FileLockResult::kUnusable) return result;
    }
    return LockFile(file, openFlags, deadline, fd);
}

// Takes the lock on a file, waiting until deadline at most, the take's wait having begun at
// began (tv_sec -1: only trying); with object, the slot's mutex held, it is had as well as that.
void HoldAFile(CrossLock* lock, LockObject* object, const char* file, int openFlags,
               const struct timespec& deadline, const struct timespec& began) {
    int fd = -1;
    const FileLockResult result = LockAFile(lock, file, openFlags, deadline, &fd);
    AfterAWait(lock, began);
    switch (result) {
        case FileLockResult::kHeld: return Held(lock, CrossHold{object, fd, true});
        case FileLockResult::kTimedOut:
            if (object != nullptr) Held(lock, CrossHold{object, -1, false});
            return Cut(lock, file);
        case FileLockResult::kReader:  // another user's: costs the exclusion only
            if (object != nullptr) Held(lock, CrossHold{object, -1, false});
            return TellAReaderIsInTheWay(lock->table, file);
        case FileLockResult::kUnusable:  // the caller's own use of the file will say why
            if (object != nullptr) Held(lock, CrossHold{object, -1, false});
            return;
    }
}

// Where the object's mutexes are of the other width, this process tells that width's processes
// that it uses the object too, so that from their next take on they lock the file as well; a
// holder of the slot's mutex that took it before it could see that is waited for, until the
// slot's futex word shows no holder. False when that did not come by deadline.
bool AfterTheOtherWidthsHolder(LockObject* object, unsigned slot, const struct timespec& deadline) {
    if (__atomic_load_n(&object->otherWidth, __ATOMIC_RELAXED) == 0)
        __atomic_store_n(&object->otherWidth, 1u, __ATOMIC_SEQ_CST);
    long pauseUs = 1000;
    while (SlotIsHeld(object, slot)) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > deadline.tv_sec ||
            (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec))
            return false;
        usleep(static_cast<useconds_t>(pauseUs));
        if (pauseUs < 16000) pauseUs *= 2;
    }
    return true;
}

bool OtherWidthUses(const LockObject* object) {
    std::atomic_thread_fence(std::memory_order_seq_cst);  // after the mutex's take, as above
    return __atomic_load_n(&object->otherWidth, __ATOMIC_SEQ_CST) != 0;
}

// The slot's byte of a file as well as the slot's mutex, where the other width's processes use
// the object too. The take's longest wait is one bound for both: where it waited for the mutex
// (began, tv_sec -1 when it did not), the byte is waited for only until that wait's end.
void HoldAFileToo(CrossLock* lock, LockObject* object, const char* file, int openFlags,
                  bool onlyTry, struct timespec began) {
    struct timespec deadline = In(CLOCK_MONOTONIC, 0);
    if (!onlyTry) {
        if (began.tv_sec < 0) began = deadline;
        deadline = began;
        deadline.tv_sec += kCrossWaitSeconds;
    }
    HoldAFile(lock, object, file, openFlags, deadline, began);
}

// The slot's mutex of an object of this process's width, after a first try that answered tried.
void HoldTheMutex(CrossLock* lock, LockObject* object, const char* file, int openFlags, int tried,
                  bool onlyTry) {
    struct timespec began = {-1, 0};
    const SlotResult result = LockSlot(&object->slots[lock->slot].mutex, tried, onlyTry, &began);
    AfterAWait(lock, began);
    switch (result) {
        case SlotResult::kHeld:
            if (!OtherWidthUses(object)) return Held(lock, CrossHold{object, -1, true});
            return HoldAFileToo(lock, object, file, openFlags, onlyTry, began);
        case SlotResult::kTimedOut: return Cut(lock, file);
        case SlotResult::kUnusable: break;  // never left so by a holder: a file stands in
    }
    HoldAFileToo(lock, nullptr, file, openFlags, onlyTry, began);
}

// Without an object of this process's width: a file stands in, and where the object is the
// other width's, after that width's holder of the slot.
void HoldWithoutAnOwnObject(CrossLock* lock, LockObject* object, const char* file, int openFlags,
                            bool onlyTry) {
    struct timespec began = {-1, 0};
    if (!onlyTry) clock_gettime(CLOCK_MONOTONIC, &began);
    const struct timespec deadline = In(CLOCK_MONOTONIC, onlyTry ? 0 : kCrossWaitSeconds);
    if (object != nullptr && !AfterTheOtherWidthsHolder(object, lock->slot, deadline)) {
        AfterAWait(lock, began);
        return Cut(lock, file);
    }
    HoldAFile(lock, nullptr, file, openFlags, deadline, began);
}

// The first try of the slot's mutex is the whole of a take that gets it at once, the usual case;
// every other case is made out of line.
void TakeHold(CrossLock* lock, const char* file, int openFlags) {
    const long now = CoarseSeconds();
    const bool onlyTry = now < lock->quietUntil;
    LockObject* object = CurrentObject(lock->table, now);
    if (object == nullptr || !HasOwnLayout(object))
        return HoldWithoutAnOwnObject(lock, object, file, openFlags, onlyTry);
    const int tried = pthread_mutex_trylock(&object->slots[lock->slot].mutex);
    if (tried == 0 && !OtherWidthUses(object)) return Held(lock, CrossHold{object, -1, true});
    if (tried == 0) return HoldAFileToo(lock, object, file, openFlags, onlyTry, kNoWait);
    HoldTheMutex(lock, object, file, openFlags, tried, onlyTry);
}

void GiveHold(CrossLock* lock) {
    CrossHold& hold = lock->hold;
    if (hold.fd >= 0) UnlockFile(hold.fd);
    if (hold.object != nullptr) pthread_mutex_unlock(&hold.object->slots[lock->slot].mutex);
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
    lock->quietUntil = 0;
    lock->keptAtExit = false;
    return lock;
}

CrossLockTable* FindTable(const char* purpose) {
    for (CrossLockTable* t = g_tables.load(std::memory_order_acquire); t != nullptr; t = t->next)
        if (std::strcmp(t->purpose, purpose) == 0) return t;
    return nullptr;
}

// The caller holds g_tablesLock.
CrossLockTable* NewTable(const char* purpose, TurnsAtExit atExit, const char* meanwhile) {
    auto* t = g_tablesTaken < kStoredTables ? &g_storedTables[g_tablesTaken++]
                                            : new (std::nothrow) CrossLockTable;
    if (t == nullptr) return nullptr;
    std::memcpy(t->purpose, purpose, std::strlen(purpose) + 1);
    t->atExit = atExit;
    t->meanwhile = meanwhile;
    t->mapLock.Init();
    t->mappedCount = 0;
    t->current.store(nullptr, std::memory_order_relaxed);
    t->nextLook.store(0, std::memory_order_relaxed);
    t->closed.store(false, std::memory_order_relaxed);
    t->toldCut.store(false, std::memory_order_relaxed);
    t->toldReader.store(false, std::memory_order_relaxed);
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

CrossLockTable* CrossLockTableOf(const char* purpose, TurnsAtExit atExit, const char* meanwhile) {
    char probe[kLockObjectPathSize];
    if (std::strlen(purpose) >= kPurposeSize || std::strchr(purpose, '/') != nullptr ||
        !LockObjectPath(purpose, probe, sizeof probe))
        return nullptr;
    pthread_once(&g_setUpOnce, &SetUp);
    if (CrossLockTable* t = FindTable(purpose)) return t;
    g_tablesLock.Lock();
    CrossLockTable* t = FindTable(purpose);
    if (t == nullptr && (t = NewTable(purpose, atExit, meanwhile)) != nullptr) {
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

bool CrossLockHoldsOthersOff(CrossLock* lock) {
    return lock->turn.HeldByCaller() && Holds(lock->hold) && lock->hold.whole;
}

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
