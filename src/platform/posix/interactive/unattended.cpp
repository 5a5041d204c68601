// A process nobody watches, on POSIX. Each box decides for itself whether anyone can answer it
// (a terminal, a display, or else standard error), so the desktop counts as visible here. A box
// nobody is asked is told on standard error. After the notice that no debugger is attached, the
// user is told how to attach one, unless one has been attached since.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "formats/shown_text.h"
#include "platform/interactive.h"
#include "platform/platform.h"
#include "platform/posix/interactive/tracer.h"
#include "platform/posix/syscalls.h"
#include "platform/unattended.h"

namespace qd {
namespace platform {

bool RealDesktopVisible() { return true; }

// Standard error may be a terminal: the box's texts reach it with their controls made harmless.
void backend::TellUnasked(const char* told, std::size_t size) {
    const std::string shown = TerminalText(std::string_view(told, size));
    posix::WriteFully(STDERR_FILENO, shown.data(), shown.size());
}

void DebuggerAttachHint() {
    // Retry looks for a tracer when it is pressed: one attached as told here takes the break
    // of the next Retry. One attached meanwhile needs no telling how.
    if (posix::TracerAttached()) return;
    const long pid = static_cast<long>(getpid());
    char hint[256];
    const int n = std::snprintf(hint, sizeof hint,
                                "No debugger is attached to process %ld. To attach one: gdb -p "
                                "%ld\n(Once it is attached, Retry breaks into it.)\n",
                                pid, pid);
    if (n > 0) posix::WriteFully(STDERR_FILENO, hint, static_cast<std::size_t>(n));
}

}  // namespace platform
}  // namespace qd
