// The cross-process profile lock, a private helper of profile_file.cpp: the lock of the
// profile's folder (folder_lock.h) that every read and every read-modify-write of a profile
// takes, so that edits of different keys by several processes never undo each other and a
// rewrite in place is never read half done.
#ifndef QD_PLATFORM_POSIX_PROFILE_LOCK_H
#define QD_PLATFORM_POSIX_PROFILE_LOCK_H

namespace qd {
namespace platform {
namespace posix {

struct ProfileLockEntry;

// Takes the profile lock of file's folder for the calling thread, which may take it again while
// it holds it. A writer gets null when no cross-process lock could be had, and must not write
// then; a reader always gets the lock of the threads of this process, and the cross-process
// lock where there is one (a profile that cannot be opened for a lock cannot be read either).
ProfileLockEntry* AcquireProfileLock(const char* file, bool forWrite);
void ReleaseProfileLock(ProfileLockEntry* entry);

// Holds the profile lock for its scope.
class ProfileLockScope {
public:
    ProfileLockScope(const char* file, bool forWrite)
        : entry_(AcquireProfileLock(file, forWrite)) {}
    ~ProfileLockScope() {
        if (entry_ != nullptr) ReleaseProfileLock(entry_);
    }
    bool held() const { return entry_ != nullptr; }
    ProfileLockScope(const ProfileLockScope&) = delete;
    ProfileLockScope& operator=(const ProfileLockScope&) = delete;

private:
    ProfileLockEntry* entry_;
};

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
