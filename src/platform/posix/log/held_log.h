// The log held open between lines, a private helper of log_files.cpp.
//
// Opening, and closing, the log for every line costs about three times the write itself. So
// the backend keeps the log open in one descriptor, and a line costs one check of that
// descriptor and one write, while keeping what opening per line gives:
//
//  - Nothing is written to a file that is not the log. Before each write the descriptor is
//    described (statx on the descriptor, asking for its inode and link count; fstatat where
//    statx is refused): it is used only while its device and inode are those of the file the
//    library opened and that file still has a name (a link count above 0). A client may close
//    descriptors it does not own (a daemon's close-all loop), or dup2 its own over ours, and
//    its files may then take our number: a descriptor that shows another file, or none, is
//    forgotten, never closed nor read, since the number is the client's now. This holds at any
//    number; the descriptor still moves to 512 or above where the limit allows, away from the
//    client's lowest-free allocations, and is never held at 0, 1 or 2: where the limit leaves
//    no higher number free, each line opens the log, writes and closes it again.
//  - The next line goes to the file the name names now. A log that was removed, or replaced by
//    a rename or a hard link over its name, has no name left: the next line opens the name
//    again. A rename of the log, or of any folder above it, leaves the file its name: the name
//    is looked up again whenever a line comes with a new second since the last look (the
//    second it was stamped with, which the caller hands in beside the bytes), so that lines
//    logged more than a second after the rename go to the file the name names then, and lines
//    within that second go, whole, to the moved file. The same call on the
//    descriptor tells its owner and permissions: after a change of those the log is opened
//    again, so that a user who may no longer write it is told so, as by a fresh open.
//    Truncation by another process keeps the file, and O_APPEND puts the next line at its new
//    end.
//  - A forked child closes its copy at once (it is still ours then) and opens its own when it
//    logs; the descriptor is close-on-exec; unloading the library closes it.
//  - Where the checks could not see a change, the log is opened per line: a network or
//    clustered file system, a user-space one, an overlay, a path that is not absolute, or a
//    process in which neither statx nor fstatat may be called.
//
// The cost: one descriptor per process that logs, and no other resource of the user's.
#ifndef QD_PLATFORM_POSIX_HELD_LOG_H
#define QD_PLATFORM_POSIX_HELD_LOG_H

#include <cstddef>
#include <cstdint>

namespace qd {
namespace platform {
namespace posix {

enum class HeldAppend {
    kWritten,     // the line went to the log through the held descriptor
    kOpenFailed,  // the log had to be opened again and could not be; errno says why
    kPerLine,     // this log is not held: the caller opens it for the line
};

// Appends one line to the log at path through the held descriptor, opening the log first when
// needed. second is the second the line was stamped with: the name is looked up again when it
// is not that of the last look. The caller holds the log guard.
HeldAppend AppendToHeldLog(const char* path, const char* data, std::size_t size,
                           std::int64_t second);

// Makes the next line look the log's name up again, whatever its second: the log this process
// holds has just been moved away from its name by this process, whose next lines belong to the
// file that took the name. The caller holds the log guard.
void LookUpHeldLogAgain();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
