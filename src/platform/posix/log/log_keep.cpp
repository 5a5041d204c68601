// The log's start that keeps its history: finding the log to keep, the number the kept logs move
// up to, the fresh log under a temporary name, and the renames.
#include "platform/posix/log/log_keep.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "formats/kept_logs.h"
#include "platform/posix/files/shared_folder.h"
#include "platform/posix/files/temporary_file.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

using Name = char[NAME_MAX + 1];

constexpr unsigned kLogMask =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE;

// Where the log to keep is: a regular file at its own name, not reached through a link (the
// kept logs would then lie in a folder nobody named), that holds more than a header and that
// this user may write (renaming a log that may not be written would start one in its place
// that may). The null device, at the name or behind a link, is none: it holds nothing and is
// never renamed. False, with nothing to close, when there is nothing to keep that way.
bool FindLog(const char* path, std::size_t headerSize, FilePlace* place, FileFacts* log) {
    FileFacts named;
    if (!StatFile(AT_FDCWD, path, STATX_TYPE, &named) || !S_ISREG(named.mode)) return false;
    bool exists = false;
    if (!Locate(path, place, log, &exists)) return false;
    const bool keepable = exists && StatFile(place->folder, place->name, kLogMask, log) &&
                          S_ISREG(log->mode) && log->size > static_cast<std::int64_t>(headerSize) &&
                          Sys().faccessat(place->folder, place->name, W_OK, AT_EACCESS) == 0;
    if (!keepable) Sys().close(place->folder);
    return keepable;
}

bool KeptName(const FilePlace& place, unsigned n, Name& name) {
    return KeptLogPath(place.name, n, name, sizeof name) != 0;
}

// The number the kept logs move up to: the first kept name that is free, or keep, whose kept
// log goes. A name that holds anything but a regular file, or that cannot be examined, ends the
// history below it, and its kept log goes instead. 0 when the log cannot become kept log 1.
unsigned MoveTarget(const FilePlace& place, unsigned keep) {
    for (unsigned n = 1; n <= keep; ++n) {
        Name name;
        FileFacts facts;
        if (!KeptName(place, n, name)) return n - 1;
        if (!StatFile(place.folder, name, STATX_TYPE, &facts)) return errno == ENOENT ? n : n - 1;
        if (!S_ISREG(facts.mode)) return n - 1;
    }
    return keep;
}

bool Rename(int folder, const char* from, const char* to) {
    return RetryOnSignal(Sys().renameat, folder, from, folder, to) == 0;
}

// Moves kept logs target - 1 down to 1 up one number, the oldest first, so that kept log 1 is
// free; the one at target, if any, is replaced. A refused rename stops the moves, leaving the
// history in order.
bool MoveUp(const FilePlace& place, unsigned target) {
    for (unsigned n = target; n >= 2; --n) {
        Name from;
        Name to;
        if (!KeptName(place, n - 1, from) || !KeptName(place, n, to) ||
            !Rename(place.folder, from, to))
            return false;
    }
    return true;
}

// Gives the fresh log the old one's owner and group where this user may (root, or a group of
// its own), and its permissions, as emptying the old one in place would have kept them.
bool TakeOverAccess(int fd, const FileFacts& log) {
    const SystemCalls& sys = Sys();
    if (log.owner != geteuid() || log.group != getegid()) {
        if (sys.fchown(fd, log.owner, log.group) != 0)
            (void)!sys.fchown(fd, static_cast<uid_t>(-1), log.group);
    }
    return sys.fchmod(fd, log.mode & 0777) == 0;
}

// The fresh log under a temporary name beside the log, holding text. False, with nothing left
// behind, when the folder refuses it or the disk has no room for text.
bool MakeFreshLog(const FilePlace& place, const FileFacts& log, const char* text, std::size_t size,
                  std::string* temp) {
    const SystemCalls& sys = Sys();
    const int fd = CreateTemporary(place.folder, place.name, 0600, temp);
    if (fd < 0) return false;
    bool ok = TakeOverAccess(fd, log) && WriteFully(fd, text, size) == size;
    ok = sys.close(fd) == 0 && ok;
    if (!ok) (void)RetryOnSignal(sys.unlinkat, place.folder, temp->c_str(), 0);
    return ok;
}

// Puts the fresh log at the log's name and the log at kept name 1, which MoveUp made free. In
// one exchange the name goes from the one file to the other; without it (a file system that
// cannot exchange, a kernel or filter that refuses the call) there are two renames.
bool PutInPlace(const FilePlace& place, const char* temp) {
    const SystemCalls& sys = Sys();
    Name first;
    if (!KeptName(place, 1, first)) return false;
    if (RetryOnSignal(sys.renameat2, place.folder, temp, place.folder,
                      static_cast<const char*>(place.name), unsigned{RENAME_EXCHANGE}) == 0) {
        // The old log is under the temporary name now. Should kept name 1 have been taken in
        // the meantime, by another user in a sticky folder, it goes, as emptying would empty it.
        if (!Rename(place.folder, temp, first))
            (void)RetryOnSignal(sys.unlinkat, place.folder, temp, 0);
        return true;
    }
    if (!Rename(place.folder, place.name, first)) return false;
    return Rename(place.folder, temp, place.name);
}

}  // namespace

bool KeepAndStartLog(const char* path, unsigned keep, const char* text, std::size_t size) {
    FilePlace place;
    FileFacts log;
    if (!FindLog(path, size, &place, &log)) return false;
    const FolderScope folder(place.folder);
    const unsigned target = MoveTarget(place, keep);
    std::string temp;
    if (target == 0 || !MakeFreshLog(place, log, text, size, &temp)) return false;
    if (!MoveUp(place, target) || !PutInPlace(place, temp.c_str())) {
        (void)RetryOnSignal(Sys().unlinkat, place.folder, temp.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
