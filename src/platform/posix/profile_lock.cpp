// The profile locks of this process: one entry per folder and user, found by the folder's
// identity, each with a recursive turn for the threads of the process and the hold of the
// cross-process lock. Entries are never removed, so a lookup needs no lock; only adding one
// takes the registry's.
#include "platform/posix/profile_lock.h"
#include "platform/posix/folder_lock.h"

#include <fcntl.h>
#include <pthread.h>

#include <atomic>
#include <new>

namespace qd {
namespace platform {
namespace posix {

// Everything but key and next is guarded by the turn.
struct ProfileLockEntry {
    LockKey key;
    pthread_mutex_t turn;
    LockObject* object;  // null until it could be mapped; asked again while null
    // How many times the holding thread has taken it, and which thread that is. Changed under
    // the turn; atomic for the child of a fork, which reads them as the fork left them. The
    // owner is set before the first count, so a count always names its owner.
    std::atomic<int> depth;
    std::atomic<pthread_t> owner;
    CrossHold hold;
    ProfileLockEntry* next;
};

namespace {

constexpr char kPurpose[] = "LOCK_QDDIAGNOSTIC_INI";

std::atomic<ProfileLockEntry*> g_entries{nullptr};
pthread_mutex_t g_registry = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_forkHandlerOnce = PTHREAD_ONCE_INIT;

void InitRecursive(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

// The child of fork() has the forking thread only: whatever another thread held is free again.
// The cross-process holds were the parent's, which gives them back; so a forking thread that
// was in the middle of an edit goes on in the child holding the turn as often as before, but
// not the other processes' lock (the library never forks there).
void FreeInChild() {
    pthread_mutex_init(&g_registry, nullptr);
    for (ProfileLockEntry* e = g_entries.load(std::memory_order_acquire); e != nullptr;
         e = e->next) {
        const int depth = e->depth.load(std::memory_order_acquire);
        const bool forkerHeldIt =
            depth > 0 && pthread_equal(e->owner.load(std::memory_order_relaxed), pthread_self());
        InitRecursive(&e->turn);
        ForgetHoldInChild(&e->hold);
        if (!forkerHeldIt) {
            e->depth.store(0, std::memory_order_relaxed);
            continue;
        }
        for (int i = 0; i < depth; ++i) pthread_mutex_lock(&e->turn);
    }
}

void RegisterForkHandler() { pthread_atfork(nullptr, nullptr, FreeInChild); }

bool SameKey(const LockKey& a, const LockKey& b) {
    return a.dev == b.dev && a.ino == b.ino && a.uid == b.uid;
}

ProfileLockEntry* Find(const LockKey& key) {
    for (ProfileLockEntry* e = g_entries.load(std::memory_order_acquire); e != nullptr; e = e->next)
        if (SameKey(e->key, key)) return e;
    return nullptr;
}

ProfileLockEntry* EntryFor(const LockKey& key) {
    if (ProfileLockEntry* e = Find(key)) return e;
    pthread_once(&g_forkHandlerOnce, RegisterForkHandler);
    pthread_mutex_lock(&g_registry);
    ProfileLockEntry* e = Find(key);
    if (e == nullptr) {
        e = new (std::nothrow) ProfileLockEntry{};
        if (e != nullptr) {
            e->key = key;
            InitRecursive(&e->turn);
            e->next = g_entries.load(std::memory_order_relaxed);
            g_entries.store(e, std::memory_order_release);
        }
    }
    pthread_mutex_unlock(&g_registry);
    return e;
}

}  // namespace

ProfileLockEntry* AcquireProfileLock(const char* file, bool forWrite) {
    LockKey key;
    ProfileLockEntry* e = FolderKeyOf(file, &key) ? EntryFor(key) : nullptr;
    if (e == nullptr) return nullptr;
    pthread_mutex_lock(&e->turn);
    if (!Holds(e->hold)) {
        if (e->object == nullptr) e->object = MapLockObject(kPurpose, key);
        // A writer creates a missing profile for the lock on the file: the write that follows
        // creates it anyway. A reader of a missing profile has nothing to wait for.
        const int flags = forWrite ? O_RDWR | O_CREAT : O_RDWR;
        if (!TakeCrossLock(e->object, file, flags, &e->hold) && forWrite) {
            pthread_mutex_unlock(&e->turn);
            return nullptr;
        }
    }
    const int depth = e->depth.load(std::memory_order_relaxed);
    if (depth == 0) e->owner.store(pthread_self(), std::memory_order_relaxed);
    e->depth.store(depth + 1, std::memory_order_release);
    return e;
}

void ReleaseProfileLock(ProfileLockEntry* entry) {
    const int depth = entry->depth.load(std::memory_order_relaxed);
    if (depth > 0) entry->depth.store(depth - 1, std::memory_order_release);
    if (depth == 1) GiveCrossLock(&entry->hold);
    pthread_mutex_unlock(&entry->turn);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
