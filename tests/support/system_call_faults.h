// Test support, POSIX only: failing the backend's system calls on purpose, through its table
// (platform/posix/syscalls.h). A test either replaces an entry with a function of its own,
// which usually forwards to the real call for everything it does not change, or arms the fault
// countdown, which fails the nth call (of one chosen entry, or of any entry) with a chosen
// errno, or kills the process right before it: deterministic, and without privileges. Only the
// test programs carry this; the shipped library holds the table and its real defaults only.
#ifndef QD_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H
#define QD_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H

#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

// The entries a test may replace one by one, and the real calls.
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

// Arms the countdown over the table as it is now; the calls before the nth run as usual. A
// second fault replaces the first.
void ArmSystemCallFault(const SystemCallFault& fault);
// How many calls the armed fault has failed so far.
int SystemCallFaultsFired();
// The real calls again, with no fault armed.
void RestoreSystemCalls();

// Makes the open entry refuse every path that starts with prefix with error (a lock object's
// folder without room, say), and open every other path.
void RefuseOpensUnder(const std::string& prefix, int error);

// An openat entry that refuses the temporaries of a profile rewrite or a log start (".qdtmp."
// in their names), and only them, with Error.
template <int Error>
int RefuseTemporaries(int dirfd, const char* path, int flags, mode_t mode) {
    if (std::strstr(path, ".qdtmp.") != nullptr) {
        errno = Error;
        return -1;
    }
    return RealSystemCalls().openat(dirfd, path, flags, mode);
}

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
