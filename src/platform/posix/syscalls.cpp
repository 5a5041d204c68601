// The system-call table with its real defaults, and the descriptor write loop.
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace qd {
namespace platform {
namespace posix {

namespace {

// open and openat are variadic: the table holds them with their mode argument spelled out.
int RealOpen(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int RealOpenat(int dirfd, const char* path, int flags, mode_t mode) {
    return ::openat(dirfd, path, flags, mode);
}

// posix_spawn returns its error instead of setting errno; here it follows the table's rule.
int RealSpawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
              const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
    const int rc = ::posix_spawn(pid, path, actions, attributes, argv, envp);
    if (rc == 0) return 0;
    errno = rc;
    return -1;
}

// posix_fallocate, too, returns its error.
int RealFallocate(int fd, off_t offset, off_t length) {
    const int rc = ::posix_fallocate(fd, offset, length);
    if (rc == 0) return 0;
    errno = rc;
    return -1;
}

int RealFcntlInt(int fd, int command, int value) { return ::fcntl(fd, command, value); }

int RealFcntlLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

}  // namespace

#define QD_SYSTEM_CALL_REAL(entry, name, result, parameters, real) real,
constexpr SystemCalls kRealSystemCalls = {QD_SYSTEM_CALLS(QD_SYSTEM_CALL_REAL)};
#undef QD_SYSTEM_CALL_REAL

SystemCalls g_systemCalls = kRealSystemCalls;

std::size_t WriteFully(int fd, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = RetryOnSignal(Sys().write, fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    return written;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
