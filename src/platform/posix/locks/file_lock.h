// The lock on a protected file itself, a private helper of cross_lock.cpp: what stands in for
// the slot of a lock object where there is no object of ours (its name was planted by another
// user or spoilt, or there is no shared memory). An open file description lock, taken without
// following a link and checked after locking to still be the file at its name: nobody can
// plant it, and the kernel releases it when a holder dies.
//
// Another user who may read the file can hold a read lock on it for as long as they like. Ours
// are all write locks, so a read lock in the way is never ours: it is not waited for, and the
// caller goes on without the lock.
#ifndef QD_PLATFORM_POSIX_FILE_LOCK_H
#define QD_PLATFORM_POSIX_FILE_LOCK_H

#include <time.h>

namespace qd {
namespace platform {
namespace posix {

enum class FileLockResult {
    kHeld,      // *fd holds the lock
    kTimedOut,  // a writer of ours held it until the deadline
    kReader,    // another user's read lock is in the way
    kUnusable,  // the file cannot be opened for a lock (not there, not a regular file, refused)
};

// Takes a write lock on file, opened with openFlags (O_WRONLY or O_RDWR, and O_CREAT where the
// caller would create the file anyway), waiting for a writer's lock until deadline
// (CLOCK_MONOTONIC).
FileLockResult LockFile(const char* file, int openFlags, const struct timespec& deadline, int* fd);
// Gives the lock back and closes the descriptor.
void UnlockFile(int fd);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
