// The real interactive, irreversible operations on Win32, the defaults of the table of
// interactive.h: the message box, the box nobody is asked, the breakpoint trap and the immediate
// process end.
#include <windows.h>

#include "platform/interactive.h"
#include "platform/win32/unattended.h"

namespace qd {
namespace platform {

int RealMessageBox(WindowHandle owner, const char* text, const char* title, unsigned style) {
    if (!Interactive().desktopVisible()) {
        return win32::AnswerUnseenBox(text, title, style, "no visible desktop", false);
    }
    return MessageBoxA(static_cast<HWND>(owner), text, title, style);
}

int RealAnswerWithoutAsking(const char* text, const char* title, unsigned style, const char* why) {
    return win32::AnswerUnseenBox(text, title, style, why, true);
}

void RealDebugBreak() { ::DebugBreak(); }

// FatalExit hands control to an attached debugger, otherwise ends the process at once without
// running anyone's clean-up.
void RealEndProcess(unsigned code) { FatalExit(static_cast<int>(code)); }

}  // namespace platform
}  // namespace qd
