// The debugger services: "a just-in-time debugger is registered" means a tracer is attached,
// and the break traps only then, because an untraced SIGTRAP would kill the process.
#include "platform/platform.h"
#include "platform/posix/tracer.h"

#include <unistd.h>

#include <csignal>
#include <cstring>

namespace qd {
namespace platform {

bool JitDebuggerRegistered() { return posix::TracerAttached(); }

void RealDebugBreak() {
    if (posix::TracerAttached()) {
        raise(SIGTRAP);
        return;
    }
    static const char kNotice[] = "No debugger attached; continuing\n";
    ssize_t ignored = write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
    (void)ignored;
}

void RealEndProcess(unsigned code) {
    // At once: no atexit handlers, no static destructors, no stdio flush.
    _exit(static_cast<int>(code));
}

}  // namespace platform
}  // namespace qd
