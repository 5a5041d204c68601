// The system-call seam of the POSIX backend, a private helper of every file in posix/. Each
// call the backend makes to the kernel goes through one table of function pointers that
// defaults to the real calls, so that a test can make any of them fail, deterministically and
// without privileges (the fault countdown of tests/support/system_call_faults.h). The cost on
// the way to the kernel is one indirect call.
//
// Left out are the calls that cannot fail (getpid, geteuid, getegid, time; closedir, which
// releases the stream whatever it returns, so that a failed one would only leak it), the loader
// (dlopen, dlsym, dlclose), the pthread locks, which report errors by their result, and _exit and
// raise, which the interactive table already puts in a test's hands.
//
// Internal: the shipped library exports none of it and holds no test code; tests link the
// backend's objects and bring their own fault countdown.
#ifndef QD_PLATFORM_POSIX_SYSCALLS_H
#define QD_PLATFORM_POSIX_SYSCALLS_H

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace qd {
namespace platform {
namespace posix {

// The calls, each once: the name of its entry in SysCall, its member in SystemCalls, its result,
// its parameters and its real default (syscalls.cpp), as SQLite's aSyscall[] keeps them
// together. Every entry fails by returning -1 (mmap: MAP_FAILED, fdopendir and readdir: null) with
// the reason in errno; spawn is posix_spawn made to follow that rule too. open and openat are
// variadic and are held with their mode spelled out; fcntl is variadic too and comes as two
// entries, one for the commands that take a number and one for the record locks. fallocate is
// posix_fallocate made to follow the rule too. getauxval cannot fail; it is here so that a test
// can play a privileged process.
#define QD_SYSTEM_CALLS(X)                                                                         \
    X(kOpen, open, int, (const char* path, int flags, mode_t mode), &RealOpen)                     \
    X(kRead, read, ssize_t, (int fd, void* buf, std::size_t size), &::read)                        \
    X(kWrite, write, ssize_t, (int fd, const void* data, std::size_t size), &::write)              \
    X(kClose, close, int, (int fd), &::close)                                                      \
    X(kFsync, fsync, int, (int fd), &::fsync)                                                      \
    X(kFstat, fstat, int, (int fd, struct stat* st), &::fstat)                                     \
    X(kStat, stat, int, (const char* path, struct stat* st), &::stat)                              \
    X(kLstat, lstat, int, (const char* path, struct stat* st), &::lstat)                           \
    X(kFtruncate, ftruncate, int, (int fd, off_t length), &::ftruncate)                            \
    X(kLseek, lseek, off_t, (int fd, off_t offset, int whence), &::lseek)                          \
    X(kFchmod, fchmod, int, (int fd, mode_t mode), &::fchmod)                                      \
    X(kFchown, fchown, int, (int fd, uid_t owner, gid_t group), &::fchown)                         \
    X(kFaccessat, faccessat, int, (int dirfd, const char* path, int mode, int flags),              \
      &::faccessat)                                                                                \
    X(kAccess, access, int, (const char* path, int mode), &::access)                               \
    X(kRenameat, renameat, int, (int fromDir, const char* from, int toDir, const char* to),        \
      &::renameat)                                                                                 \
    X(kRenameat2, renameat2, int,                                                                  \
      (int fromDir, const char* from, int toDir, const char* to, unsigned flags), &::renameat2)    \
    X(kLink, link, int, (const char* from, const char* to), &::link)                               \
    X(kUnlinkat, unlinkat, int, (int dirfd, const char* path, int flags), &::unlinkat)             \
    X(kMkdir, mkdir, int, (const char* path, mode_t mode), &::mkdir)                               \
    X(kReadlink, readlink, ssize_t, (const char* path, char* buf, std::size_t size), &::readlink)  \
    X(kReadlinkat, readlinkat, ssize_t,                                                            \
      (int dirfd, const char* path, char* buf, std::size_t size), &::readlinkat)                   \
    X(kOpenat, openat, int, (int dirfd, const char* path, int flags, mode_t mode), &RealOpenat)    \
    X(kFstatat, fstatat, int, (int dirfd, const char* path, struct stat* st, int flags),           \
      &::fstatat)                                                                                  \
    X(kMmap, mmap, void*,                                                                          \
      (void* addr, std::size_t length, int prot, int flags, int fd, off_t offset), &::mmap)        \
    X(kMunmap, munmap, int, (void* addr, std::size_t length), &::munmap)                           \
    X(kPipe2, pipe2, int, (int fds[2], int flags), &::pipe2)                                       \
    X(kSpawn, spawn, int,                                                                          \
      (pid_t * pid, const char* path, const posix_spawn_file_actions_t* actions,                   \
       const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]),               \
      &RealSpawn)                                                                                  \
    X(kWaitpid, waitpid, pid_t, (pid_t pid, int* status, int options), &::waitpid)                 \
    X(kFcntlInt, fcntlInt, int, (int fd, int command, int value), &RealFcntlInt)                   \
    X(kFcntlLock, fcntlLock, int, (int fd, int command, struct flock* lock), &RealFcntlLock)       \
    X(kGetrandom, getrandom, ssize_t, (void* buf, std::size_t size, unsigned flags), &::getrandom) \
    X(kGetauxval, getauxval, unsigned long, (unsigned long type), &::getauxval)                    \
    X(kFdopendir, fdopendir, DIR*, (int fd), &::fdopendir)                                         \
    X(kReaddir, readdir, struct dirent*, (DIR * dir), &::readdir)                                  \
    X(kStatx, statx, int,                                                                          \
      (int dirfd, const char* path, int flags, unsigned mask, struct statx* out), &::statx)        \
    X(kFstatfs, fstatfs, int, (int fd, struct statfs* out), &::fstatfs)                            \
    X(kFallocate, fallocate, int, (int fd, off_t offset, off_t length), &RealFallocate)            \
    X(kKill, kill, int, (pid_t pid, int signal), &::kill)

// The table of the calls in use, one function pointer per call.
struct SystemCalls {
// The name and the parameters are a declarator's, which parentheses would break.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define QD_SYSTEM_CALL_MEMBER(entry, name, result, parameters, real) result(*name) parameters;
    QD_SYSTEM_CALLS(QD_SYSTEM_CALL_MEMBER)
#undef QD_SYSTEM_CALL_MEMBER
};

// The names of the entries, for a fault that picks one of them.
enum class SysCall {
#define QD_SYSTEM_CALL_NAME(entry, name, result, parameters, real) entry,
    QD_SYSTEM_CALLS(QD_SYSTEM_CALL_NAME)
#undef QD_SYSTEM_CALL_NAME
        kAny,  // every entry counts
};

// The table in use. Hidden, so that the library reaches it without going through the GOT. Tests
// replace entries in it (tests/support/system_call_faults.h); the library never does.
extern SystemCalls g_systemCalls __attribute__((visibility("hidden")));

inline const SystemCalls& Sys() { return g_systemCalls; }

// Calls call(args...) again for as long as it fails with EINTR, that is, when a signal
// interrupted it before it did anything. Not for close(), which on Linux has released the
// descriptor even then, so that a retry could close a descriptor another thread just opened.
template <typename R, typename... P, typename... A>
R RetryOnSignal(R (*call)(P...), A... args) {
    R result;
    do {
        result = call(args...);
    } while (result == -1 && errno == EINTR);
    return result;
}

// Writes the buffer, again after a signal or a short write; returns how much was written, less
// than size only when the descriptor refused more (a full disk, a closed pipe), with the
// reason in errno.
std::size_t WriteFully(int fd, const char* data, std::size_t size);

// The real calls: the table's defaults, which a test that replaces entries puts back.
extern const SystemCalls kRealSystemCalls __attribute__((visibility("hidden")));

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
