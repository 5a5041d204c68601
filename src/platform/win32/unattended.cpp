// A process nobody watches, on Win32. A service or a task on a window station that is not
// visible would wait for ever on a message box no one can see (the Abort/Retry/Ignore box, a
// critical error, the release-build notice at every start); such a process tells the box instead
// and takes the harmless answer (platform/unattended.h), as the POSIX build does without a
// terminal or display, and this file tells it on standard error and the debugger output. A run
// whose profile says nobody is there (unattended) is told the same way.
#include <windows.h>

#include "platform/interactive.h"
#include "platform/platform.h"
#include "platform/unattended.h"

namespace qd {
namespace platform {

bool RealDesktopVisible() {
    HWINSTA station = GetProcessWindowStation();
    if (station == nullptr) return false;  // no window station: no box can be shown at all
    USEROBJECTFLAGS flags = {};
    DWORD needed = 0;
    // When the flags cannot be read, nothing says the box would be unseen: it is shown.
    if (!GetUserObjectInformationA(station, UOI_FLAGS, &flags, sizeof flags, &needed)) return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The notice is enough here: a just-in-time debugger is registered with the system.
void DebuggerAttachHint() {}

// Standard error when the process has one (a service has none), and the debugger output.
void backend::TellUnasked(const char* told, std::size_t size) {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(err, told, static_cast<DWORD>(size), &written, nullptr);
    }
    OutputDebugStringA(told);
}

}  // namespace platform
}  // namespace qd
