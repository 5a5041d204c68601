// Descriptors of ours moved out of the client's way (own_descriptor.h).
#include "platform/posix/files/own_descriptor.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

int MoveOutOfTheWay(int fd) {
    const SystemCalls& sys = Sys();
    int moved = sys.fcntlInt(fd, F_DUPFD_CLOEXEC, kHighDescriptors);
    if (moved < 0 && fd < kFirstOwnDescriptor)
        moved = sys.fcntlInt(fd, F_DUPFD_CLOEXEC, kFirstOwnDescriptor);
    if (moved < 0) return fd;
    sys.close(fd);
    return moved;
}

void CloseKeepingError(int fd) {
    const int error = errno;
    Sys().close(fd);
    errno = error;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
