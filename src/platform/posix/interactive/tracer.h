// Whether a tracer (a debugger) is attached to this process right now: a private helper of
// jit_debugger.cpp, real_interactive.cpp (the break), process.cpp (the debugger output) and
// unattended.cpp (the hint how to attach one), which all mean "a debugger is watching".
#ifndef QD_PLATFORM_POSIX_TRACER_H
#define QD_PLATFORM_POSIX_TRACER_H

namespace qd {
namespace platform {
namespace posix {

// True while /proc/self/status names a non-zero TracerPid. Read fresh on every call, since a
// debugger may attach or detach at any time.
bool TracerAttached();

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
