// Tracer detection from /proc/self/status.
#include "platform/posix/interactive/tracer.h"
#include "platform/posix/syscalls.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qd {
namespace platform {
namespace posix {

namespace {

// Reads the start of a small /proc file; TracerPid sits in its first lines, far below the size.
std::size_t ReadStatus(char* buf, std::size_t size) {
    int fd = RetryOnSignal(Sys().open, "/proc/self/status", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return 0;
    std::size_t used = 0;
    while (used + 1 < size) {
        ssize_t n = RetryOnSignal(Sys().read, fd, static_cast<void*>(buf + used), size - 1 - used);
        if (n <= 0) break;
        used += static_cast<std::size_t>(n);
    }
    Sys().close(fd);
    buf[used] = '\0';
    return used;
}

}  // namespace

bool TracerAttached() {
    // Asking must not disturb the caller's errno, which LastError() reports.
    const int savedErrno = errno;
    char status[4096];
    bool attached = false;
    if (ReadStatus(status, sizeof status) != 0) {
        const char* field = std::strstr(status, "\nTracerPid:");
        if (field != nullptr)
            attached = std::strtol(field + std::strlen("\nTracerPid:"), nullptr, 10) != 0;
    }
    errno = savedErrno;
    return attached;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
