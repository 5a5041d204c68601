// The log held open between lines, a private helper of files.cpp.
//
// Opening, and closing, the log for every line costs about three times the write itself. So
// the backend keeps the log open and keeps an inotify watch on its folder, and a line costs
// one check of the watch and one write, while keeping what opening per line gives:
//
//  - The next line goes to the file the name names now. Every act on the name (deleting it,
//    renaming it away, renaming or creating another file in its place, changing its
//    permissions) and every act on the folder itself leaves an event on the watch; after one,
//    the log is opened again by its name. Truncation by another process keeps the file, and
//    O_APPEND puts the next line at its new end.
//  - Nothing is written to a file that is not the log, and nothing is read from a descriptor
//    that is not ours, though a client may close descriptors it does not own (a daemon's
//    close-all loop) and its own files may then take their numbers. The check of the watch reads
//    zero bytes, which takes nothing from any kind of descriptor; only our own empty watch
//    answers it "nothing to read" (EAGAIN). The watch also reports every close of a descriptor
//    of the log, our own included, so a closed log descriptor shows as an event. Before the
//    events are read, the log descriptor must still be open on the log's own file for
//    appending, and the watch descriptor must still be an inotify instance. After any sign
//    that our descriptors were closed, both numbers are forgotten, never closed (they may be
//    the client's now). Both live at high numbers, where a client's lowest-free allocations
//    rarely land.
//  - A forked child starts afresh: it closes its copies at once (they are still ours then) and
//    makes its own watch, so it never reads the parent's events. Both descriptors are
//    close-on-exec.
//  - Where the watch could miss a change, the log is opened per line: a network or clustered
//    file system, a user-space one, an overlay, a path that is not absolute, or no inotify
//    (not built in, or no instance left for this user).
//
// The cost: two descriptors, one inotify instance and one watch per process that logs.
#ifndef QD_PLATFORM_POSIX_HELD_LOG_H
#define QD_PLATFORM_POSIX_HELD_LOG_H

#include <cstddef>

namespace qd {
namespace platform {
namespace posix {

enum class HeldAppend {
    kWritten,     // the line went to the log through the held descriptor
    kOpenFailed,  // the log had to be opened again and could not be; errno says why
    kPerLine,     // this log is not held: the caller opens it for the line
};

// Appends one line to the log at path through the held descriptor, opening it and setting up
// the watch first when needed. The caller holds the log guard.
HeldAppend AppendToHeldLog(const char* path, const char* data, std::size_t size);

// For tests: whether the log at path is held now.
bool LogIsHeld(const char* path);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
