// Whole-file access to a profile, a private helper of profile_file.cpp: one read of the entire
// file, and its replacement. The caller holds the profile lock (profile_lock.h) around both, so
// that a read and the rewrite made from it are one edit.
#ifndef QD_PLATFORM_POSIX_PROFILE_STORE_H
#define QD_PLATFORM_POSIX_PROFILE_STORE_H

#include <string>

#include "platform/posix/files/shared_folder.h"

namespace qd {
namespace platform {
namespace posix {

enum class ProfileRead { kOk, kMissing, kFailed };

// The file's bytes in content, and which file was read in *read (all zero when none). kMissing
// (content empty) when there is no such file; kFailed when it cannot be read, or is not a
// regular file: a symbolic link is followed only where the link rule allows (shared_folder.h),
// and a FIFO or a device is not opened so that it could block; and when it is another user's
// file in a folder others may write, but for the folder owner's (MayUse).
ProfileRead ReadProfileFile(const char* path, std::string* content, FileIdentity* read);

enum class ProfileRewrite {
    kWritten,  // the file holds content
    kChanged,  // another process replaced the file since it was read: nothing was written, and
               // the edit is to be made again from the file as it is now
    kFailed,   // see below: nothing was written
};

// Replaces the file's bytes with content, made from the file read (read, and its bytes old).
// Works on the file the name leads to, in that file's own folder: where the name is a link the
// rule lets us follow, its target is replaced and the link is kept. A temporary file beside the
// file, created exclusively under an unpredictable name, is written, flushed, then exchanged with
// the file's name (RENAME_EXCHANGE), so that at every instant the name holds the old or the new
// bytes whole. The file the exchange took the name from must be the one read: otherwise another
// process's rewrite came in between (the profile lock could not keep it out), and would be lost;
// it is given its name back at once and kChanged returned. A new profile takes its name only
// where none has appeared meanwhile (RENAME_NOREPLACE). Where the file system cannot exchange, the
// temporary is renamed over the name after a last look that the name still holds the file read.
// Where that folder may not be written but the file may, the file is rewritten in place instead,
// and put back to old when that fails half way. Keeps the mode (and, for root, the owner) of an
// existing file; a new one gets 0666 less the umask. Temporary files that an earlier rewrite of
// this user left behind (it was killed, and the file has not changed for a minute and nobody holds
// its lock) are removed first, by the first rewrite of the profile in a process: the folder is
// listed once per process.
//
// kFailed, with the profile unchanged, when the name holds a link that is not followed or
// anything but a regular file, when the file may not be written or used (MayUse), when it does
// not exist and its folder may not be written, or on any I/O error.
ProfileRewrite RewriteProfileFile(const char* path, const std::string& content,
                                  const std::string& old, const FileIdentity& read);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
