// The real interactive, irreversible operations of the POSIX backend, the defaults of the table
// of interactive.h: the message box (message_box.cpp shows it, or tells it on standard error
// when nobody can be asked), the debugger break, which traps
// only while a tracer is attached because an untraced SIGTRAP would kill the process, and the
// immediate process end.
#include "platform/interactive.h"
#include "platform/posix/interactive/message_box.h"
#include "platform/posix/interactive/tracer.h"
#include "platform/posix/syscalls.h"

#include <unistd.h>

#include <csignal>

namespace qd {
namespace platform {

int RealMessageBox(WindowHandle /*owner*/, const char* text, const char* title, unsigned style) {
    // There is no window system here whose window could own the box.
    return posix::ShowMessageBox(text, title, style);
}

void RealDebugBreak() {
    if (posix::TracerAttached()) {
        raise(SIGTRAP);
        return;
    }
    static const char kNotice[] = "No debugger attached; continuing\n";
    posix::WriteFully(STDERR_FILENO, kNotice, sizeof kNotice - 1);
}

void RealEndProcess(unsigned code) {
    // At once: no atexit handlers, no static destructors, no stdio flush.
    _exit(static_cast<int>(code));
}

}  // namespace platform
}  // namespace qd
