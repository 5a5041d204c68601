// Temporary files beside a file in a folder that other users may write, a private helper of the
// profile rewrite and of the log's start: each is created exclusively, without following a
// link, under a name nobody can guess, so that nothing planted can stand in for it, and it is
// locked for as long as it is open, so that a clean-up of leftovers can tell it from one a
// killed process left behind.
#ifndef QD_PLATFORM_POSIX_TEMPORARY_FILE_H
#define QD_PLATFORM_POSIX_TEMPORARY_FILE_H

#include <fcntl.h>
#include <sys/types.h>

#include <string>

namespace qd {
namespace platform {
namespace posix {

// Creates a fresh temporary file in the folder open at folder, named "<name>.qdtmp." and 16
// lower-case hexadecimal digits, open for writing, close-on-exec, with a whole-file lock of the
// open file description (where the file system has them). Its name in *tempName. -1 when the
// folder refuses it, with the reason in errno.
int CreateTemporary(int folder, const char* name, mode_t mode, std::string* tempName);

// Whether entry is the name of one of name's temporaries.
bool IsTemporaryOf(const char* entry, const std::string& name);

// A lock of the whole file, of the kind given (F_RDLCK, F_WRLCK).
struct flock WholeFileLock(short type);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
