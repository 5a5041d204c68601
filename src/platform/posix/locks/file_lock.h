// The locks on files, a private helper of cross_lock.cpp: what stands in for the slot of a lock
// object where there is no object of ours (another user planted its name, it was spoilt, there
// is no room for one, or it has the other layout of a 32-bit or 64-bit process). Both are open
// file description locks, which the kernel releases when a holder dies, and which processes of
// either width share.
//
//  - First choice: the slot's byte of the user's lock file for the purpose ("<purpose>.lock"
//    in the runtime folder, else in the cache folder: private_folder.h). Nobody but the user can
//    open that file, so every lock in the way is one of the user's own processes'.
//  - Last resort, where the user has no such folder: a lock on the protected file itself, taken
//    without following a link and checked after locking to still be the file at its name: nobody
//    can plant it. But another user who may read the file can hold a read lock on it for as
//    long as they like. Ours are all write locks, so a read lock in the way is never ours: it is
//    not waited for, and the caller goes on without the lock (cross_lock.h says so once).
#ifndef QD_PLATFORM_POSIX_FILE_LOCK_H
#define QD_PLATFORM_POSIX_FILE_LOCK_H

#include <time.h>

#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

enum class FileLockResult {
    kHeld,      // *fd holds the lock
    kTimedOut,  // a writer of ours held it until the deadline
    kReader,    // another user's read lock is in the way
    kUnusable,  // the file cannot be opened for a lock (not there, not a regular file, refused)
};

// The path of purpose's lock file for the effective user, in a folder that only the user may
// write. False when the user has no such folder, or the path does not fit in size bytes.
bool LockFilePath(const char* purpose, char* out, std::size_t size);

// Takes a write lock on byte slot of the lock file at path, creating the file when missing,
// waiting for another holder until deadline (CLOCK_MONOTONIC). kUnusable when it is no regular
// file of the user's.
FileLockResult LockSlotOfLockFile(const char* path, unsigned slot, const struct timespec& deadline,
                                  int* fd);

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
