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

// Rounds of moves a start makes while other starts race it, each of which got a kept name first.
constexpr int kRaceRounds = 64;

constexpr unsigned kLogMask =
    STATX_TYPE | STATX_MODE | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE;

// Where the log to keep is: a regular file at its own name, not reached through a link (the
// kept logs would then lie in a folder nobody named), that holds more than a header and that
// this user may write (renaming a log that may not be written would start one in its place
// that may), and that no other user may have put there (MayUse: its start then refuses it, as
// opening it does). The null device, at the name or behind a link, is none: it holds nothing and is
// never renamed. False, with nothing to close, when there is nothing to keep that way.
bool FindLog(const char* path, std::size_t headerSize, FilePlace* place, FileFacts* log) {
    FileFacts named;
    if (!StatFile(AT_FDCWD, path, STATX_TYPE, &named) || !S_ISREG(named.mode)) return false;
    bool exists = false;
    if (!Locate(path, place, log, &exists)) return false;
    FileFacts folder;
    const bool keepable =
        exists && StatFile(place->folder, place->name, kLogMask, log) && S_ISREG(log->mode) &&
        log->size > static_cast<std::int64_t>(headerSize) &&
        StatFile(place->folder, "", STATX_TYPE | STATX_MODE | STATX_UID, &folder) &&
        MayUse(*log, folder) && Sys().faccessat(place->folder, place->name, W_OK, AT_EACCESS) == 0;
    if (!keepable) Sys().close(place->folder);
    return keepable;
}

bool KeptName(const FilePlace& place, unsigned n, Name& name) {
    return KeptLogPath(place.name, n, name, sizeof name) != 0;
}

// The number the kept logs move up to, and whether a kept log is there, which goes: the first
// kept name that is free, or keep. A name that holds anything but a regular file, or that cannot
// be examined, ends the history below it, and its kept log goes instead. Number 0 when the log
// cannot become kept log 1.
struct Target {
    unsigned number;
    bool taken;
};

Target MoveTarget(const FilePlace& place, unsigned keep) {
    for (unsigned n = 1; n <= keep; ++n) {
        Name name;
        FileFacts facts;
        if (!KeptName(place, n, name)) return {n - 1, true};
        if (!StatFile(place.folder, name, STATX_TYPE, &facts))
            return errno == ENOENT ? Target{n, false} : Target{n - 1, true};
        if (!S_ISREG(facts.mode)) return {n - 1, true};
    }
    return {keep, true};
}

bool Rename(int folder, const char* from, const char* to) {
    return RetryOnSignal(Sys().renameat, folder, from, folder, to) == 0;
}

// Moves from to a free name to, never over a file that is there (EEXIST then); where the file
// system cannot tell (EINVAL: no RENAME_NOREPLACE), as a plain rename, and only the log guard
// keeps two starts from moving over each other's kept logs.
bool RenameToFreeName(int folder, const char* from, const char* to) {
    if (RetryOnSignal(Sys().renameat2, folder, from, folder, to, unsigned{RENAME_NOREPLACE}) == 0)
        return true;
    return errno == EINVAL && Rename(folder, from, to);
}

enum class Moved {
    kDone,     // the move was made
    kRaced,    // another start moved or filled a name meanwhile: look again
    kRefused,  // the folder or the file system refused it
};

Moved Outcome(bool done) {
    if (done) return Moved::kDone;
    return errno == EEXIST || errno == ENOENT ? Moved::kRaced : Moved::kRefused;
}

// Moves from to to: over the kept log there where that one goes (the target's), else only to
// a free name.
Moved MoveTo(int folder, const char* from, const char* to, bool replacing) {
    return Outcome(replacing ? Rename(folder, from, to) : RenameToFreeName(folder, from, to));
}

// Moves kept logs target - 1 down to 1 up one number, the oldest first, so that kept log 1 is
// free. Only the move to the target may replace what is there, the kept log that goes; every
// other move goes to a free name only: a start that runs meanwhile (the log guard could not keep
// it out) and moved a kept log first makes this one look again, never lose that log. A refused
// rename stops the moves, leaving the history in order.
Moved MoveUp(const FilePlace& place, const Target& target) {
    for (unsigned n = target.number; n >= 2; --n) {
        Name from;
        Name to;
        if (!KeptName(place, n - 1, from) || !KeptName(place, n, to)) return Moved::kRefused;
        const Moved moved = MoveTo(place.folder, from, to, n == target.number && target.taken);
        if (moved != Moved::kDone) return moved;
    }
    return Moved::kDone;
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

// Gives the file that was the log, now under the name old, kept name 1, replacing what is
// there only where that is the target's kept log, which goes.
Moved KeepAsFirst(const FilePlace& place, const char* old, const Target& target) {
    Name first;
    if (!KeptName(place, 1, first)) return Moved::kRefused;
    return MoveTo(place.folder, old, first, target.number == 1 && target.taken);
}

// Puts the fresh log at the log's name in one exchange: the name goes from the one file to the
// other, and the old log, or whatever another start left at the name meanwhile, is under the
// temporary name after it. False where the file system or a filter refuses the exchange.
bool Exchange(const FilePlace& place, const char* temp) {
    return RetryOnSignal(Sys().renameat2, place.folder, temp, place.folder,
                         static_cast<const char*>(place.name), unsigned{RENAME_EXCHANGE}) == 0;
}

// Without the exchange: the log goes to kept name 1, then the fresh log takes its name. A fresh
// log that another start put there meanwhile stays; ours goes.
Moved KeepAndReplace(const FilePlace& place, const char* temp, const Target& target) {
    const Moved moved = KeepAsFirst(place, place.name, target);
    if (moved != Moved::kDone) return moved;
    if (RenameToFreeName(place.folder, temp, place.name)) return Moved::kDone;
    if (errno != EEXIST) return Moved::kRefused;
    (void)RetryOnSignal(Sys().unlinkat, place.folder, temp, 0);
    return Moved::kDone;
}

// The moves of a start, made again while another start races them (each such round saw that
// start get a kept name first): once kept name 1 is free, the log takes it. True once the fresh
// log is at the log's name; *exchanged tells whether the old log was put under the temporary
// name (and is there still when it could not be kept).
bool MoveAndKeep(const FilePlace& place, unsigned keep, const char* temp, bool* exchanged) {
    for (int round = 0; round < kRaceRounds; ++round) {
        const Target target = MoveTarget(place, keep);
        if (target.number == 0) return *exchanged;
        const Moved up = MoveUp(place, target);
        if (up == Moved::kRaced) continue;
        if (up == Moved::kRefused) return *exchanged;
        if (!*exchanged && !(*exchanged = Exchange(place, temp))) {
            const Moved replaced = KeepAndReplace(place, temp, target);
            if (replaced == Moved::kRaced) continue;
            return replaced == Moved::kDone;
        }
        const Moved kept = KeepAsFirst(place, temp, target);
        if (kept == Moved::kDone) {
            *exchanged = false;  // nothing is left under the temporary name
            return true;
        }
        if (kept == Moved::kRefused) return true;
    }
    return *exchanged;
}

}  // namespace

bool KeepAndStartLog(const char* path, unsigned keep, const char* text, std::size_t size) {
    FilePlace place;
    FileFacts log;
    if (!FindLog(path, size, &place, &log)) return false;
    const FolderScope folder(place.folder);
    if (MoveTarget(place, keep).number == 0) return false;
    std::string temp;
    if (!MakeFreshLog(place, log, text, size, &temp)) return false;
    bool exchanged = false;
    const bool started = MoveAndKeep(place, keep, temp.c_str(), &exchanged);
    // Not started: the fresh log is still under its temporary name. Started but not kept: the old
    // log is, where a rename was refused (another user's kept log in a sticky folder), and goes,
    // as emptying the log would empty it.
    if (!started || exchanged) (void)RetryOnSignal(Sys().unlinkat, place.folder, temp.c_str(), 0);
    return started;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
