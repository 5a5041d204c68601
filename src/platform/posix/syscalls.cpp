// The system-call table with its real defaults, the descriptor write loop, and the fault
// countdown. An armed fault puts counting wrappers into the table, in front of the entries that
// were there, so the calls cost nothing extra while no fault is armed.
#include "platform/posix/syscalls.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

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

int RealFcntlInt(int fd, int command, int value) { return ::fcntl(fd, command, value); }

int RealFcntlLock(int fd, int command, struct flock* lock) { return ::fcntl(fd, command, lock); }

constexpr SystemCalls kRealCalls = {
    &RealOpen,     &::read,      &::write,     &::close,    &::fsync,      &::fstat,
    &::stat,       &::lstat,     &::ftruncate, &::lseek,    &::fchmod,     &::fchown,
    &::faccessat,  &::access,    &::renameat,  &::link,     &::unlinkat,   &::readlink,
    &::readlinkat, &RealOpenat,  &::fstatat,   &::shm_open, &::shm_unlink, &::mmap,
    &::munmap,     &::pipe2,     &RealSpawn,   &::waitpid,  &RealFcntlInt, &RealFcntlLock,
    &::getrandom,  &::getauxval, &::fdopendir, &::readdir,  &::statx,      &::fstatfs,
};

// ---- The fault countdown ---------------------------------------------------------------------

struct FaultState {
    bool armed = false;
    SystemCallFault fault;
    SystemCalls beneath = kRealCalls;  // what the wrappers forward to
    std::atomic<long long> counted{0};
    std::atomic<int> fired{0};
};

FaultState g_fault;

// Counts a call of entry; true when it is one the fault fails, with errno set. A fault that
// kills does so here, right before the call would have run.
bool FaultFires(SysCall entry) {
    const SystemCallFault& f = g_fault.fault;
    if (f.call != SysCall::kAny && f.call != entry) return false;
    const long long n = g_fault.counted.fetch_add(1) + 1;
    if (n < f.nth || n - f.nth >= f.times) return false;
    g_fault.fired.fetch_add(1);
    if (f.error == kKillProcess) raise(SIGKILL);
    errno = f.error;
    return true;
}

template <typename R>
R FailureValue() {
    return static_cast<R>(-1);
}
template <>
void* FailureValue<void*>() {
    return MAP_FAILED;
}
template <>
DIR* FailureValue<DIR*>() {
    return nullptr;
}
template <>
struct dirent* FailureValue<struct dirent*>() {
    return nullptr;
}

// The wrapper of one entry: fails when the countdown says so, else forwards.
template <auto Member, SysCall kEntry>
struct Counting;

template <typename R, typename... A, R (*SystemCalls::*Member)(A...), SysCall kEntry>
struct Counting<Member, kEntry> {
    static R Call(A... args) {
        if (FaultFires(kEntry)) return FailureValue<R>();
        return (g_fault.beneath.*Member)(args...);
    }
};

template <auto Member, SysCall kEntry>
void Wrap(SysCall chosen) {
    if (chosen == SysCall::kAny || chosen == kEntry)
        g_systemCalls.*Member = &Counting<Member, kEntry>::Call;
}

void WrapEntries(SysCall chosen) {
    using S = SystemCalls;
    Wrap<&S::open, SysCall::kOpen>(chosen);
    Wrap<&S::read, SysCall::kRead>(chosen);
    Wrap<&S::write, SysCall::kWrite>(chosen);
    Wrap<&S::close, SysCall::kClose>(chosen);
    Wrap<&S::fsync, SysCall::kFsync>(chosen);
    Wrap<&S::fstat, SysCall::kFstat>(chosen);
    Wrap<&S::stat, SysCall::kStat>(chosen);
    Wrap<&S::lstat, SysCall::kLstat>(chosen);
    Wrap<&S::ftruncate, SysCall::kFtruncate>(chosen);
    Wrap<&S::lseek, SysCall::kLseek>(chosen);
    Wrap<&S::fchmod, SysCall::kFchmod>(chosen);
    Wrap<&S::fchown, SysCall::kFchown>(chosen);
    Wrap<&S::faccessat, SysCall::kFaccessat>(chosen);
    Wrap<&S::access, SysCall::kAccess>(chosen);
    Wrap<&S::renameat, SysCall::kRenameat>(chosen);
    Wrap<&S::link, SysCall::kLink>(chosen);
    Wrap<&S::unlinkat, SysCall::kUnlinkat>(chosen);
    Wrap<&S::readlink, SysCall::kReadlink>(chosen);
    Wrap<&S::readlinkat, SysCall::kReadlinkat>(chosen);
    Wrap<&S::openat, SysCall::kOpenat>(chosen);
    Wrap<&S::fstatat, SysCall::kFstatat>(chosen);
    Wrap<&S::shm_open, SysCall::kShmOpen>(chosen);
    Wrap<&S::shm_unlink, SysCall::kShmUnlink>(chosen);
    Wrap<&S::mmap, SysCall::kMmap>(chosen);
    Wrap<&S::munmap, SysCall::kMunmap>(chosen);
    Wrap<&S::pipe2, SysCall::kPipe2>(chosen);
    Wrap<&S::spawn, SysCall::kSpawn>(chosen);
    Wrap<&S::waitpid, SysCall::kWaitpid>(chosen);
    Wrap<&S::fcntlInt, SysCall::kFcntlInt>(chosen);
    Wrap<&S::fcntlLock, SysCall::kFcntlLock>(chosen);
    Wrap<&S::getrandom, SysCall::kGetrandom>(chosen);
    Wrap<&S::getauxval, SysCall::kGetauxval>(chosen);
    Wrap<&S::fdopendir, SysCall::kFdopendir>(chosen);
    Wrap<&S::readdir, SysCall::kReaddir>(chosen);
    Wrap<&S::statx, SysCall::kStatx>(chosen);
    Wrap<&S::fstatfs, SysCall::kFstatfs>(chosen);
}

}  // namespace

SystemCalls g_systemCalls = kRealCalls;

std::size_t WriteFully(int fd, const char* data, std::size_t size) {
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = RetryOnSignal(Sys().write, fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    return written;
}

SystemCalls& SystemCallTable() { return g_systemCalls; }

const SystemCalls& RealSystemCalls() { return kRealCalls; }

void ArmSystemCallFault(const SystemCallFault& fault) {
    // A second fault replaces the first: the wrappers go on top of the same table.
    if (g_fault.armed) g_systemCalls = g_fault.beneath;
    g_fault.beneath = g_systemCalls;
    g_fault.fault = fault;
    if (g_fault.fault.nth < 1) g_fault.fault.nth = 1;
    if (g_fault.fault.times < 1) g_fault.fault.times = INT_MAX;
    g_fault.counted.store(0);
    g_fault.fired.store(0);
    g_fault.armed = true;
    WrapEntries(fault.call);
}

int SystemCallFaultsFired() { return g_fault.fired.load(); }

void RestoreSystemCalls() {
    g_systemCalls = kRealCalls;
    g_fault.armed = false;
    g_fault.beneath = kRealCalls;
}

}  // namespace posix
}  // namespace platform
}  // namespace qd
