// The profile lock on the backend's cross-process lock type. An entry is the lock of a folder's
// slot; at unload and exit its turns are given back, so that a setter called later goes on.
#include "platform/posix/locks/profile_lock.h"

#include <fcntl.h>

#include "platform/posix/locks/cross_lock.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

constexpr char kPurpose[] = "LOCK_QDDIAGNOSTIC_INI";
constexpr char kWithoutTheLock[] = "a profile rewrite meanwhile still replaces the file whole";

CrossLock* LockOf(ProfileLockEntry* entry) { return reinterpret_cast<CrossLock*>(entry); }

}  // namespace

ProfileLockEntry* AcquireProfileLock(const char* file, bool forWrite) {
    CrossLockTable* table = CrossLockTableOf(kPurpose, TurnsAtExit::kGivenBack, kWithoutTheLock);
    LockKey key;
    if (table == nullptr || !FolderKeyOf(file, &key)) return nullptr;
    CrossLock* lock = CrossLockOf(table, key);
    // A writer creates a missing profile for a lock on the file: the write that follows creates
    // it anyway. A reader of a missing profile has nothing to wait for.
    const int flags = forWrite ? O_RDWR | O_CREAT : O_RDWR;
    if (lock == nullptr || !CrossLockAcquire(lock, file, flags)) return nullptr;
    return reinterpret_cast<ProfileLockEntry*>(lock);
}

void ReleaseProfileLock(ProfileLockEntry* entry) { CrossLockRelease(LockOf(entry)); }

}  // namespace posix
}  // namespace platform
}  // namespace qd
