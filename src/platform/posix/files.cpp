// The log file's descriptor-level operations.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <unistd.h>

namespace qd {
namespace platform {

const char kTextNewline[] = "\n";

FileHandle backend::FileOpenForLog(const char* path, bool truncate) {
    // O_APPEND makes every write land at the current end, even with other processes writing.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int fd = posix::RetryOnSignal(posix::Sys().open, path, flags, 0666);
    return fd < 0 ? kNoFile : static_cast<FileHandle>(fd);
}

void backend::FileWrite(FileHandle file, const char* data, std::size_t size) {
    int fd = static_cast<int>(file);
    // A regular file takes the whole buffer in one call; more are for signals and full disks.
    const std::size_t written = posix::WriteFully(fd, data, size);
    if (written == 0 || written == size) return;
    // A full disk took only part of the text. That part is taken back, so the file never ends
    // in half a line; the writer holds the log guard, so the end of the file is still its own.
    const posix::SystemCalls& sys = posix::Sys();
    off_t end = sys.lseek(fd, 0, SEEK_CUR);
    if (end >= static_cast<off_t>(written))
        (void)!posix::RetryOnSignal(sys.ftruncate, fd, end - static_cast<off_t>(written));
}

void backend::FileClose(FileHandle file) { posix::Sys().close(static_cast<int>(file)); }

}  // namespace platform
}  // namespace qd
