// Whole-file access to a profile, a private helper of profile_file.cpp: one read of the entire
// file, and its replacement. The caller holds the profile lock (profile_lock.h) around both, so
// that a read and the rewrite made from it are one edit.
#ifndef QD_PLATFORM_POSIX_PROFILE_STORE_H
#define QD_PLATFORM_POSIX_PROFILE_STORE_H

#include <string>

namespace qd {
namespace platform {
namespace posix {

enum class ProfileRead { kOk, kMissing, kFailed };

// The file's bytes in content. kMissing (content empty) when there is no such file; kFailed
// when it cannot be read, or is not a regular file: a symbolic link is not followed, and a FIFO
// or a device is not opened so that it could block.
ProfileRead ReadProfileFile(const char* path, std::string* content);

// Replaces the file's bytes with content. Works on the profile's own name in its own folder:
// a temporary file beside it, created exclusively under an unpredictable name, written,
// flushed, then renamed over the name, so that at every instant the name holds the old or the
// new bytes whole. Where the folder may not be written but the file may, the file is rewritten
// in place instead, and put back to old when that fails half way. Keeps the mode (and, for
// root, the owner) of an existing file; a new one gets 0666 less the umask. Temporary files
// that an earlier rewrite of this user left behind (it was killed) are removed first.
//
// False, with the profile unchanged, when the name holds a symbolic link or anything but a
// regular file, when the file may not be written, when it does not exist and the folder may not
// be written, or on any I/O error.
bool RewriteProfileFile(const char* path, const std::string& content, const std::string& old);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
