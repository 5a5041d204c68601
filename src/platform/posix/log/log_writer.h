// Opening and writing the log file, a private helper of log_files.cpp and held_log.cpp.
//
// The log lies beside the executable, in a folder that other users may be able to write
// (shared_folder.h). So it is opened without blocking, through a link only where the link
// rule allows, and used only when it is a regular file or the null device: a planted link, a
// FIFO, any other device or a socket under its name is refused like a file we may not write,
// and is never truncated, written or waited for; so is a regular file of another user in a
// folder others may write, unless it is the folder owner's (shared_folder.h, MayUse). The null
// device is what a user links the log to in order to discard it; it takes every line and keeps
// none, and is never truncated.
#ifndef QD_PLATFORM_POSIX_LOG_WRITER_H
#define QD_PLATFORM_POSIX_LOG_WRITER_H

#include <cstddef>

#include "platform/posix/files/shared_folder.h"

namespace qd {
namespace platform {
namespace posix {

// The log as one open found it.
struct OpenedLog {
    int fd = -1;
    FileFacts facts;  // its file: identity, owner, group and permissions
    // Whether it was seen to be a regular file. Not where neither statx nor fstatat may be
    // called: it was then taken because it can seek, as a FIFO or a socket cannot, and is
    // left non-blocking, so that nothing else could make a write wait.
    bool checked = false;
    // Whether it is the null device (shared_folder.h), which is written but never truncated.
    bool nullDevice = false;
};

// Opens the log at path for appending, creating it when missing, and empties it first when
// truncate is true. False with the reason in errno: the open's own reason (ELOOP for a link
// that is not followed, ENXIO for a FIFO that nobody reads, EISDIR for a folder), or EACCES
// for any other file that is neither a regular one nor the null device. The descriptor is
// close-on-exec.
bool OpenLogFile(const char* path, bool truncate, OpenedLog* log);

// Appends the bytes of a line (or of the log's header) to the log open at fd, whole: with one
// call where the file takes them so. A line that a full disk took only in part is taken back, so
// that the file never ends in half a line; the caller holds the log guard, so the end of the file
// is its own. False only when fd is not
// open for writing (nothing was written); every other failure loses the line, as a full disk
// does.
bool AppendWhole(int fd, const char* data, std::size_t size);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
