// Whole-file access to a profile, a private helper of profile_file.cpp: one read of the entire
// file, and an atomic replacement.
#ifndef QD_PLATFORM_POSIX_PROFILE_STORE_H
#define QD_PLATFORM_POSIX_PROFILE_STORE_H

#include <string>

namespace qd {
namespace platform {
namespace posix {

enum class ProfileRead { kOk, kMissing, kFailed };

// The file's bytes in content. kMissing (content empty) when there is no such file; kFailed
// when it cannot be read or is not a regular file.
ProfileRead ReadProfileFile(const char* path, std::string* content);

// Replaces the file with content so that at every instant it holds either the old or the new
// bytes: a temporary file in the same directory, flushed, then renamed over it. Keeps the
// mode of an existing file; a new one gets 0666 less the umask. False when the file may not be
// written, when the directory is read-only, or on any I/O error (the profile is then unchanged).
bool RewriteProfileFile(const char* path, const std::string& content);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
