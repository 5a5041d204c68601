// The uncaught C++ exception, a private helper of crash/: a terminate handler of the C++
// runtime that records the exception's type and what() before the previous handler (the
// runtime's own, which tells them too and then aborts) takes over. The abort() it ends in is
// then no second record.
#ifndef QD_PLATFORM_POSIX_CRASH_UNCAUGHT_H
#define QD_PLATFORM_POSIX_CRASH_UNCAUGHT_H

namespace qd {
namespace platform {
namespace posix {

// Installs the handler, keeping the one it replaces; again, when it is installed, does nothing.
void InstallTerminateHandler();
// Puts the previous handler back where ours is still the runtime's; where another handler
// replaced ours since, ours stays in its chain and passes straight on.
void RemoveTerminateHandler();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
