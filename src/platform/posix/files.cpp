// The log file's descriptor-level operations.
#include "platform/platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qd {
namespace platform {

const char kTextNewline[] = "\n";

FileHandle FileOpenForLog(const char* path, bool truncate) {
    if (path == nullptr) {
        errno = EINVAL;
        return kNoFile;
    }
    // O_APPEND makes every write land at the current end, even with other processes writing.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate ? O_TRUNC : O_APPEND);
    int fd = open(path, flags, 0666);
    return fd < 0 ? kNoFile : static_cast<FileHandle>(fd);
}

void FileWrite(FileHandle file, const char* data, std::size_t size) {
    if (file == kNoFile || data == nullptr) return;
    int fd = static_cast<int>(file);
    // A regular file takes the whole buffer in one call; the loop is for signals and full disks.
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void FileClose(FileHandle file) {
    if (file == kNoFile) return;
    close(static_cast<int>(file));
}

}  // namespace platform
}  // namespace qd
