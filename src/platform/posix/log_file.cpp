// Opening the log file safely and writing whole lines to it.
#include "platform/posix/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// Closes a descriptor of ours that is being given up, keeping the errno that explains why.
void CloseKeepingError(int fd) {
    const int error = errno;
    Sys().close(fd);
    errno = error;
}

}  // namespace

bool RegularFileIdentity(int fd, FileIdentity* identity) {
    struct statx sx;
    const unsigned wanted = STATX_TYPE | STATX_INO;
    if (Sys().statx(fd, "", AT_EMPTY_PATH, wanted, &sx) != 0) return false;
    if ((sx.stx_mask & wanted) != wanted || !S_ISREG(sx.stx_mode)) return false;
    identity->device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    identity->inode = sx.stx_ino;
    return true;
}

int OpenLogFile(const char* path, bool truncate, FileIdentity* identity) {
    // O_APPEND makes every write land at the current end, even with other processes writing.
    // The file is emptied only once it is known to be a regular file: O_TRUNC would empty
    // whatever the name leads to before anything could be checked.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (truncate ? 0 : O_APPEND);
    const SystemCalls& sys = Sys();
    const int fd = RetryOnSignal(sys.open, path, flags, static_cast<mode_t>(0666));
    if (fd < 0) return -1;
    if (!RegularFileIdentity(fd, identity)) {
        errno = EACCES;
        CloseKeepingError(fd);
        return -1;
    }
    // Writes to a regular file never wait for a reader, but the descriptor is left as any
    // other would be: the status flags are set whole, which clears O_NONBLOCK.
    if (sys.fcntlInt(fd, F_SETFL, truncate ? 0 : O_APPEND) != 0 ||
        (truncate && RetryOnSignal(sys.ftruncate, fd, static_cast<off_t>(0)) != 0)) {
        CloseKeepingError(fd);
        return -1;
    }
    return fd;
}

bool WriteLogLine(int fd, const char* data, std::size_t size) {
    // A regular file takes the whole buffer in one call; more are for signals and full disks.
    const std::size_t written = WriteFully(fd, data, size);
    if (written == size) return true;
    if (written == 0) return errno != EBADF;
    // A full disk took only part of the text. That part is taken back, so the file never ends
    // in half a line.
    const SystemCalls& sys = Sys();
    const off_t end = sys.lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(written))
        (void)!RetryOnSignal(sys.ftruncate, fd, end - static_cast<off_t>(written));
    return true;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
