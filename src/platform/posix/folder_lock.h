// Cross-process locks of one file's folder, a private helper of log_guard.cpp and
// profile_lock.cpp: the log guard and the profile lock are the same mechanism with different
// purposes.
//
// A lock is named by its purpose, the user and the identity (device and inode) of the folder
// of the file it protects, so that processes working on different folders never wait on each
// other. It is a robust, process-shared mutex in a named shared memory object
// "/<purpose>.<uid>.<dev>.<ino>", created owner-only; the kernel releases it when a holder
// dies. Where that object cannot be ours (another user planted the name, it is malformed, there
// is no shared memory), the lock is an open file description lock on the protected file itself,
// taken without following a link and checked after locking to still be the file at its name:
// nobody can plant that lock, and the kernel releases it too when a holder dies.
#ifndef QD_PLATFORM_POSIX_FOLDER_LOCK_H
#define QD_PLATFORM_POSIX_FOLDER_LOCK_H

#include <sys/types.h>

#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

// The folder a lock belongs to, and the user whose lock it is.
struct LockKey {
    dev_t dev;
    ino_t ino;
    uid_t uid;
};

// The identity of the folder that holds path ("." for a bare name), for the effective user.
// False when the folder cannot be examined.
bool FolderKeyOf(const char* path, LockKey* key);

// The name of the shared memory object of a lock; false when it does not fit in size bytes.
bool LockObjectName(const char* purpose, const LockKey& key, char* out, std::size_t size);

// A mapped, checked lock object. Mappings are never removed: the loader's unload hook also
// runs at exit(), while other threads may still hold the lock.
struct LockObject;

// The object of (purpose, key), created when it does not exist yet; null when the name is taken
// by something that is not our object, or shared memory is not available.
LockObject* MapLockObject(const char* purpose, const LockKey& key);

// How a lock is held: through its object, or by a lock on the file itself.
struct CrossHold {
    LockObject* object = nullptr;
    int fd = -1;
};

// Takes the lock: the object's mutex when there is an object, else a write lock on file,
// opened with openFlags (O_WRONLY or O_RDWR, and O_CREAT where the caller would create the
// file anyway). Waits without a time limit for the lock's holders. False, holding nothing,
// when neither can be had, or when another user's read lock on the file is in the way.
bool TakeCrossLock(LockObject* object, const char* file, int openFlags, CrossHold* hold);
void GiveCrossLock(CrossHold* hold);
// Whether hold holds anything.
inline bool Holds(const CrossHold& hold) { return hold.object != nullptr || hold.fd >= 0; }

// In the child of fork(): a hold that a thread of the parent had is not the child's. The
// parent gives it back; the child only lets go of its copy of the descriptor.
void ForgetHoldInChild(CrossHold* hold);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
