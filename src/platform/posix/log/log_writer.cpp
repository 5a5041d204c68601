// Opening the log file safely and writing whole lines to it.
#include "platform/posix/log/log_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/files/own_descriptor.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// Whether the file open at fd may be written as the log: a regular file, or the null device
// that a user sends the log to in order to discard it. log->checked tells how that was decided.
// Asks for no times (statx gives the device a device file stands for with any mask).
bool IsLogFile(int fd, OpenedLog* log) {
    constexpr unsigned kMask = STATX_TYPE | STATX_INO | STATX_MODE | STATX_UID | STATX_GID;
    if (StatFile(fd, "", kMask, &log->facts)) {
        log->checked = true;
        if (S_ISREG(log->facts.mode)) return true;  // whose it may be: see OpenLogFile
        log->nullDevice = IsNullDevice(log->facts);
        if (log->nullDevice) return true;
        errno = EACCES;
        return false;
    }
    if (CanStatFiles()) return false;
    log->checked = false;
    if (Sys().lseek(fd, 0, SEEK_END) >= 0) return true;
    errno = EACCES;
    return false;
}

}  // namespace

bool OpenLogFile(const char* path, bool truncate, OpenedLog* log) {
    // O_APPEND makes every write land at the current end, even with other processes writing.
    // The file is emptied only once it is known to be a regular file: O_TRUNC would empty
    // whatever the name leads to before anything could be checked. The null device holds
    // nothing to empty, and refuses ftruncate (EINVAL).
    const int flags = O_WRONLY | O_CREAT | (truncate ? 0 : O_APPEND);
    const SystemCalls& sys = Sys();
    *log = OpenedLog();
    const int fd = OpenInSharedFolder(path, flags, 0666);
    if (fd < 0) return false;
    if (!IsLogFile(fd, log) ||
        (log->checked && S_ISREG(log->facts.mode) && !MayUseFileAt(path, log->facts))) {
        CloseKeepingError(fd);
        return false;
    }
    // Writes to a regular file or the null device never wait for a reader, but the descriptor
    // is left as any other would be: the status flags are set whole, which clears O_NONBLOCK.
    const int status = (truncate ? 0 : O_APPEND) | (log->checked ? 0 : O_NONBLOCK);
    const bool empty = truncate && !log->nullDevice;
    if (sys.fcntlInt(fd, F_SETFL, status) != 0 ||
        (empty && RetryOnSignal(sys.ftruncate, fd, static_cast<off_t>(0)) != 0)) {
        CloseKeepingError(fd);
        return false;
    }
    log->fd = fd;
    return true;
}

bool AppendWhole(int fd, const char* data, std::size_t size) {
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
