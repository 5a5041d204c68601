// The cross-process profile lock, a private helper of profile_file.cpp: the cross-process lock
// (cross_lock.h) of the profile's folder under the purpose "LOCK_QDDIAGNOSTIC_INI", which every
// read and every read-modify-write of a profile takes, so that edits of different keys by
// several processes never undo each other and a rewrite in place is never read half done.
#ifndef QD_PLATFORM_POSIX_PROFILE_LOCK_H
#define QD_PLATFORM_POSIX_PROFILE_LOCK_H

namespace qd {
namespace platform {
namespace posix {

struct ProfileLockEntry;

// Takes the profile lock of file's folder for the calling thread, which may take it again while
// it holds it. Null when the folder cannot be examined (then the profile can be neither read nor
// written), and after the library's exit handler when the lock could not be had in time. No
// other process can make it wait for ever or refuse it (cross_lock.h): at worst the edit goes on
// without the other processes' exclusion, and a rewrite still replaces the file whole.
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
