// The system-call seam of the POSIX backend, a private helper of every file in posix/. Each
// call the backend makes to the kernel goes through one table of function pointers that
// defaults to the real calls, so that a test can make any of them fail, deterministically and
// without privileges: a countdown fails the nth call (of one chosen call, or of any call) with
// a chosen errno, or kills the process right before it. The cost on the way to the kernel is
// one indirect call.
//
// Left out are the calls that cannot fail (getpid, geteuid, getegid, time; closedir, which
// releases the stream whatever it returns, so that a failed one would only leak it), the loader
// (dlopen, dlsym, dlclose), the pthread locks, which report errors by their result, and _exit and
// raise, which the interactive table already puts in a test's hands.
//
// Internal: the shipped library exports none of it; tests link the backend's objects.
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

// The calls, with the signatures of the functions they stand for. Every entry fails by
// returning -1 (mmap: MAP_FAILED, fdopendir and readdir: null) with the reason in
// errno; spawn is posix_spawn made to follow that rule too. open and openat are variadic and
// are held with their mode spelled out; fcntl is variadic too and comes as two entries, one for the
// commands that take a number and one for the record locks. getauxval cannot fail; it is here so
// that a test can play a privileged process.
struct SystemCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buf, std::size_t size);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*close)(int fd);
    int (*fsync)(int fd);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*ftruncate)(int fd, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*faccessat)(int dirfd, const char* path, int mode, int flags);
    int (*access)(const char* path, int mode);
    int (*renameat)(int fromDir, const char* from, int toDir, const char* to);
    int (*link)(const char* from, const char* to);
    int (*unlinkat)(int dirfd, const char* path, int flags);
    ssize_t (*readlink)(const char* path, char* buf, std::size_t size);
    ssize_t (*readlinkat)(int dirfd, const char* path, char* buf, std::size_t size);
    int (*openat)(int dirfd, const char* path, int flags, mode_t mode);
    int (*fstatat)(int dirfd, const char* path, struct stat* st, int flags);
    int (*shm_open)(const char* name, int flags, mode_t mode);
    int (*shm_unlink)(const char* name);
    void* (*mmap)(void* addr, std::size_t length, int prot, int flags, int fd, off_t offset);
    int (*munmap)(void* addr, std::size_t length);
    int (*pipe2)(int fds[2], int flags);
    int (*spawn)(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]);
    pid_t (*waitpid)(pid_t pid, int* status, int options);
    int (*fcntlInt)(int fd, int command, int value);
    int (*fcntlLock)(int fd, int command, struct flock* lock);
    ssize_t (*getrandom)(void* buf, std::size_t size, unsigned flags);
    unsigned long (*getauxval)(unsigned long type);
    DIR* (*fdopendir)(int fd);
    struct dirent* (*readdir)(DIR* dir);
    int (*statx)(int dirfd, const char* path, int flags, unsigned mask, struct statx* out);
    int (*fstatfs)(int fd, struct statfs* out);
};

// The names of the entries, in the order of SystemCalls, for a fault that picks one of them.
enum class SysCall {
    kOpen,
    kRead,
    kWrite,
    kClose,
    kFsync,
    kFstat,
    kStat,
    kLstat,
    kFtruncate,
    kLseek,
    kFchmod,
    kFchown,
    kFaccessat,
    kAccess,
    kRenameat,
    kLink,
    kUnlinkat,
    kReadlink,
    kReadlinkat,
    kOpenat,
    kFstatat,
    kShmOpen,
    kShmUnlink,
    kMmap,
    kMunmap,
    kPipe2,
    kSpawn,
    kWaitpid,
    kFcntlInt,
    kFcntlLock,
    kGetrandom,
    kGetauxval,
    kFdopendir,
    kReaddir,
    kStatx,
    kFstatfs,
    kAny,  // every entry counts
};

// The table in use. Hidden, so that the library reaches it without going through the GOT.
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

// ---- For tests -------------------------------------------------------------------------------

// The entries a test may replace one by one; a replacement usually forwards to RealSystemCalls()
// for everything it does not change.
SystemCalls& SystemCallTable();
const SystemCalls& RealSystemCalls();

// errno value of a fault that kills the process (SIGKILL) instead of failing the call.
constexpr int kKillProcess = -1;

struct SystemCallFault {
    SysCall call = SysCall::kAny;  // the entry whose calls count, or every entry
    int nth = 1;                   // the nth counted call from now is the first to fail
    int error = 0;                 // its errno, or kKillProcess
    int times = 1;                 // how many counted calls fail from the nth on; 0: all of them
};

// Arms the countdown over the table as it is now; the calls before the nth run as usual.
void ArmSystemCallFault(const SystemCallFault& fault);
// How many calls the armed fault has failed so far.
int SystemCallFaultsFired();
// The real calls again, with no fault armed.
void RestoreSystemCalls();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
