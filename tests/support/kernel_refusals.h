// Test support, POSIX only: a kernel that refuses one system call, or one operation of it, as an
// older or stricter seccomp filter does, for the backend's fallbacks (a statx that a filter
// older than statx refuses, a futex wait that a filter does not know).
#ifndef QD_TESTS_SUPPORT_KERNEL_REFUSALS_H
#define QD_TESTS_SUPPORT_KERNEL_REFUSALS_H

#include <cstdint>

namespace qdtest {

// Installs a seccomp filter on the calling thread (and the threads it starts from then on):
// the system call number nr fails with error, every other call is allowed. For a child process
// or a thread of the test's own: it cannot be taken off again. False where this machine's
// architecture is not known here, or the filter could not be installed.
bool RefuseSystemCall(long nr, int error);
// The same for the calls of nr whose second argument (a futex's operation, say) is op only.
bool RefuseSystemCallOperation(long nr, std::uint32_t op, int error);

}  // namespace qdtest

#endif
