// The open file description locks on the user's lock file and on a protected file, with a
// bounded wait.
#include "platform/posix/locks/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/files/temporary_file.h"
#include "platform/posix/locks/private_folder.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// Rounds of open-lock-check before giving up: each round that fails saw the file replaced
// between its open and its lock.
constexpr int kRounds = 16;

struct flock OneByte(short type, unsigned byte) {
    struct flock lock = WholeFileLock(type);
    lock.l_start = static_cast<off_t>(byte);
    lock.l_len = 1;
    return lock;
}

bool Passed(const struct timespec& deadline) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec ||
           (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Whether the lock in the way of ours is a read lock, which only a reader of the file could
// have taken.
bool BlockedByAReader(int fd, const struct flock& wanted) {
    struct flock probe = wanted;
    return RetryOnSignal(Sys().fcntlLock, fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_RDLCK;
}

// Takes the write lock wanted, polling with a growing pause until deadline: a blocking wait
// could neither tell a reader's lock from a writer's nor stop at the deadline. This lock only
// stands in for the shared object, so it is seldom used and seldom contended.
FileLockResult WaitForLock(int fd, const struct flock& wanted, const struct timespec& deadline) {
    const SystemCalls& sys = Sys();
    long pauseUs = 1000;
    for (;;) {
        struct flock lock = wanted;
        if (RetryOnSignal(sys.fcntlLock, fd, F_OFD_SETLK, &lock) == 0) return FileLockResult::kHeld;
        if (errno != EAGAIN && errno != EACCES) return FileLockResult::kUnusable;
        if (BlockedByAReader(fd, wanted)) return FileLockResult::kReader;
        if (Passed(deadline)) return FileLockResult::kTimedOut;
        usleep(static_cast<useconds_t>(pauseUs));
        if (pauseUs < 16000) pauseUs *= 2;
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// One round: open without following a link and without blocking, a regular file only, lock
// it, and check that the name still leads to the locked file (the null device, which a log may
// be, is none, and is never locked); a terminal at the name never becomes the process's own.
// kHeld with *fd, or why not; kTimedOut also stands for "replaced during the round" when *fd
// is -2.
FileLockResult LockOnce(const char* file, int openFlags, const struct timespec& deadline, int* fd) {
    const SystemCalls& sys = Sys();
    *fd = RetryOnSignal(sys.open, file, openFlags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        mode_t{0666});
    if (*fd < 0) return FileLockResult::kUnusable;
    struct stat held, named;
    FileLockResult result = FileLockResult::kUnusable;
    if (sys.fstat(*fd, &held) == 0 && S_ISREG(held.st_mode))
        result = WaitForLock(*fd, WholeFileLock(F_WRLCK), deadline);
    if (result == FileLockResult::kHeld) {
        if (sys.lstat(file, &named) == 0 && SameFile(held, named)) return result;
        UnlockFile(*fd);
        *fd = -2;
        return FileLockResult::kTimedOut;
    }
    sys.close(*fd);  // closing the last descriptor of the description also drops its lock
    *fd = -1;
    return result;
}

}  // namespace

bool LockFilePath(const char* purpose, char* out, std::size_t size) {
    char folder[1024];
    if (!OwnRuntimeFolder(folder, sizeof folder) && !OwnCacheFolder(folder, sizeof folder))
        return false;
    const int n = std::snprintf(out, size, "%s/%s.lock", folder, purpose);
    return n > 0 && static_cast<std::size_t>(n) < size;
}

// The folder is the user's alone, so the name leads to the file that was opened; what is
// checked is that it is still so (a regular file of the user's, as made here).
FileLockResult LockSlotOfLockFile(const char* path, unsigned slot, const struct timespec& deadline,
                                  int* fd) {
    const SystemCalls& sys = Sys();
    *fd = RetryOnSignal(sys.open, path,
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                        mode_t{0600});
    if (*fd < 0) return FileLockResult::kUnusable;
    struct stat st;
    FileLockResult result = FileLockResult::kUnusable;
    if (sys.fstat(*fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
        result = WaitForLock(*fd, OneByte(F_WRLCK, slot), deadline);
    if (result == FileLockResult::kHeld) return result;
    sys.close(*fd);
    *fd = -1;
    return result == FileLockResult::kReader ? FileLockResult::kUnusable : result;
}

FileLockResult LockFile(const char* file, int openFlags, const struct timespec& deadline, int* fd) {
    for (int round = 0; round < kRounds; ++round) {
        const FileLockResult result = LockOnce(file, openFlags, deadline, fd);
        if (result != FileLockResult::kTimedOut || *fd != -2) return result;
    }
    *fd = -1;
    return FileLockResult::kUnusable;
}

void UnlockFile(int fd) {
    // Unlocked explicitly, not only by the close: a child forked meanwhile shares the
    // description, and its copy of the descriptor would keep the lock taken.
    struct flock unlock = WholeFileLock(F_UNLCK);
    (void)RetryOnSignal(Sys().fcntlLock, fd, F_OFD_SETLK, &unlock);
    Sys().close(fd);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
