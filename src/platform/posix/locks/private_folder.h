// The user's own folders for the cross-process locks, a private helper of lock_object.cpp and
// cross_lock.cpp: folders where no other user can create, replace or lock a name, so that
// nothing there can be planted before the owner's first use, and no other user can hold a lock
// on a file in them.
//
//  - The runtime folder: for root /run/qddebugapi, a folder of its own (made with mode 0700
//    when missing); for any other user /run/user/<uid>, when it exists, is the user's and has
//    mode 0700. The lock objects lie there.
//  - The cache folder: "qddebugapi" in $XDG_CACHE_HOME, or in $HOME/.cache, made with mode 0700
//    when missing (and .cache too), used only when it and the folder holding it are the user's
//    and writable by nobody else. For a user without a runtime folder; never for a privileged
//    process (AT_SECURE), which nothing in the environment steers. The environment is read once,
//    at the first use.
// Each is looked at again at every call: a folder is used only while it is so.
#ifndef QD_PLATFORM_POSIX_PRIVATE_FOLDER_H
#define QD_PLATFORM_POSIX_PRIVATE_FOLDER_H

#include <sys/types.h>

#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

// Whether path is a folder (not a link to one) of uid that nobody else may enter or change.
bool IsPrivateFolder(const char* path, uid_t uid);

// The effective user's runtime folder into out, as above. False when there is none, or when its
// path does not fit in size bytes.
bool OwnRuntimeFolder(char* out, std::size_t size);

// The effective user's cache folder for the locks into out, as above. False when there is none.
bool OwnCacheFolder(char* out, std::size_t size);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
