// The lock objects in named shared memory and the file lock that stands in for them.
//
// Creation is race-free without any other lock: an object is built and initialised under a
// private temporary name, then link()ed to the final name. link() never replaces an existing
// name, so exactly one creator wins and every other process opens the winner's object, which
// is complete because it got its name only after initialisation.
#include "platform/posix/folder_lock.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

namespace qd {
namespace platform {
namespace posix {

struct LockObject {
    std::uint32_t magic;
    pthread_mutex_t mutex;
};

namespace {

constexpr std::uint32_t kLockMagic = 0x51444C47;  // "QDLG"
constexpr char kShmDir[] = "/dev/shm";
// Rounds of the file lock's open-lock-check before giving up: each round that fails saw the
// file replaced between its open and its lock.
constexpr int kFileLockRounds = 16;

std::atomic<unsigned> g_tempCounter{0};

bool BuildPath(const char* shmName, char* out, std::size_t size) {
    int n = std::snprintf(out, size, "%s%s", kShmDir, shmName);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

// Maps an existing object after checking that it is ours, private and of our size.
LockObject* MapChecked(int fd) {
    const SystemCalls& sys = Sys();
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 07777) != 0600 || st.st_size != static_cast<off_t>(sizeof(LockObject)))
        return nullptr;
    void* map = sys.mmap(nullptr, sizeof(LockObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return nullptr;
    auto* object = static_cast<LockObject*>(map);
    if (object->magic != kLockMagic) {
        sys.munmap(map, sizeof(LockObject));
        return nullptr;
    }
    return object;
}

// Opens the final name; ENOENT in errno when it does not exist yet.
LockObject* OpenExisting(const char* shmName) {
    int fd = RetryOnSignal(Sys().shm_open, shmName, O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    LockObject* object = MapChecked(fd);
    Sys().close(fd);
    if (object == nullptr) errno = EACCES;
    return object;
}

bool InitialiseMutex(LockObject* object) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutex_init(&object->mutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    if (ok) object->magic = kLockMagic;
    return ok;
}

// Builds a complete object under a temporary name and writes that name to tempName.
bool CreateTemporary(const char* shmName, char* tempName, std::size_t size) {
    int n = std::snprintf(tempName, size, "%s.new.%ld.%u", shmName, static_cast<long>(getpid()),
                          g_tempCounter.fetch_add(1));
    if (n <= 0 || static_cast<std::size_t>(n) >= size) return false;
    const SystemCalls& sys = Sys();
    int fd = RetryOnSignal(sys.shm_open, tempName,
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = sys.fchmod(fd, 0600) == 0 &&
              RetryOnSignal(sys.ftruncate, fd, static_cast<off_t>(sizeof(LockObject))) == 0;
    void* map =
        ok ? sys.mmap(nullptr, sizeof(LockObject), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
           : MAP_FAILED;
    sys.close(fd);
    if (map != MAP_FAILED) {
        ok = InitialiseMutex(static_cast<LockObject*>(map));
        sys.munmap(map, sizeof(LockObject));
    } else {
        ok = false;
    }
    if (!ok) sys.shm_unlink(tempName);
    return ok;
}

// Publishes a new object under the final name. False when another process was first.
bool Publish(const char* shmName, const char* tempName) {
    char from[320], to[320];
    bool linked = BuildPath(tempName, from, sizeof from) && BuildPath(shmName, to, sizeof to) &&
                  RetryOnSignal(Sys().link, from, to) == 0;
    const int linkErrno = errno;
    Sys().shm_unlink(tempName);
    errno = linkErrno;
    return linked;
}

// Takes the object's mutex. A holder that died holding it may have left its work cut short,
// but a lock has no state of its own to repair: it is declared consistent again, and is held.
// False only when the mutex is beyond use (no holder ever leaves it so).
bool LockObjectMutex(LockObject* object) {
    int rc;
    do {
        rc = pthread_mutex_lock(&object->mutex);
    } while (rc == EAGAIN || rc == EINTR);
    if (rc == EOWNERDEAD) {
        pthread_mutex_consistent(&object->mutex);
        rc = 0;
    }
    return rc == 0;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct flock WholeFile(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// Whether the lock in the way of ours is one only a reader of the file could have taken. Ours
// are all write locks (a reader of ours takes one too, or none), so a read lock is another
// user's, who may read the file but never write it, and could hold it for as long as they like.
bool BlockedByAReader(int fd) {
    struct flock probe = WholeFile(F_WRLCK);
    return RetryOnSignal(Sys().fcntlLock, fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_RDLCK;
}

// Takes a write lock on the whole file, waiting for as long as a writer holds one: a process
// of ours, or someone who may write the file anyway. False at once when a reader's lock is in
// the way: waiting for it would let anyone who may read the file stop our writes for good. The
// wait polls, with a growing pause, since a blocking wait could not tell the two apart; this
// lock only stands in for the shared object, so it is seldom used and seldom contended.
bool WaitForFileLock(int fd) {
    const SystemCalls& sys = Sys();
    int pauseMs = 1;
    for (;;) {
        struct flock lock = WholeFile(F_WRLCK);
        if (RetryOnSignal(sys.fcntlLock, fd, F_OFD_SETLK, &lock) == 0) return true;
        if (errno != EAGAIN && errno != EACCES) return false;
        if (BlockedByAReader(fd)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        if (pauseMs < 16) pauseMs *= 2;
    }
}

// One round of the file lock: open without following a link and without blocking, a regular
// file only, lock it whole, and check that the name still leads to the locked file. -1 when
// the file cannot be used, -2 when it was replaced during the round.
int LockFileOnce(const char* file, int openFlags) {
    const SystemCalls& sys = Sys();
    int fd = RetryOnSignal(sys.open, file, openFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    struct stat held, named;
    int result = -1;
    if (sys.fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && WaitForFileLock(fd)) {
        result = sys.lstat(file, &named) == 0 && SameFile(held, named) ? fd : -2;
    }
    if (result == fd) return fd;
    sys.close(fd);  // closing the last descriptor of the description also drops its lock
    return result;
}

}  // namespace

bool FolderKeyOf(const char* path, LockKey* key) {
    const char* slash = std::strrchr(path, '/');
    char folder[4096];
    if (slash == nullptr) {
        std::memcpy(folder, ".", 2);
    } else {
        std::size_t n = slash == path ? 1 : static_cast<std::size_t>(slash - path);
        if (n >= sizeof folder) return false;
        std::memcpy(folder, path, n);
        folder[n] = '\0';
    }
    struct stat st;
    if (Sys().stat(folder, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    key->dev = st.st_dev;
    key->ino = st.st_ino;
    key->uid = geteuid();
    return true;
}

bool LockObjectName(const char* purpose, const LockKey& key, char* out, std::size_t size) {
    int n = std::snprintf(
        out, size, "/%s.%lu.%llx.%llx", purpose, static_cast<unsigned long>(key.uid),
        static_cast<unsigned long long>(key.dev), static_cast<unsigned long long>(key.ino));
    return n > 0 && static_cast<std::size_t>(n) < size;
}

LockObject* MapLockObject(const char* purpose, const LockKey& key) {
    char shmName[256];
    if (!LockObjectName(purpose, key, shmName, sizeof shmName)) return nullptr;
    // A few rounds cover another process removing the name between our steps.
    for (int attempt = 0; attempt < 8; ++attempt) {
        LockObject* object = OpenExisting(shmName);
        if (object != nullptr) return object;
        if (errno != ENOENT) return nullptr;  // there, but not ours to use
        char tempName[320];
        if (!CreateTemporary(shmName, tempName, sizeof tempName)) return nullptr;
        if (!Publish(shmName, tempName) && errno != EEXIST) return nullptr;
    }
    return nullptr;
}

bool TakeCrossLock(LockObject* object, const char* file, int openFlags, CrossHold* hold) {
    *hold = CrossHold();
    if (object != nullptr && LockObjectMutex(object)) {
        hold->object = object;
        return true;
    }
    for (int round = 0; round < kFileLockRounds; ++round) {
        int fd = LockFileOnce(file, openFlags);
        if (fd >= 0) {
            hold->fd = fd;
            return true;
        }
        if (fd == -1) return false;
    }
    return false;
}

void GiveCrossLock(CrossHold* hold) {
    if (hold->object != nullptr) pthread_mutex_unlock(&hold->object->mutex);
    if (hold->fd >= 0) {
        // Unlocked explicitly, not only by the close: a child forked meanwhile shares the
        // description, and its copy of the descriptor would keep the lock taken.
        struct flock unlock = {};
        unlock.l_type = F_UNLCK;
        unlock.l_whence = SEEK_SET;
        (void)RetryOnSignal(Sys().fcntlLock, hold->fd, F_OFD_SETLK, &unlock);
        Sys().close(hold->fd);
    }
    *hold = CrossHold();
}

void ForgetHoldInChild(CrossHold* hold) {
    if (hold->fd >= 0) Sys().close(hold->fd);
    *hold = CrossHold();
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
