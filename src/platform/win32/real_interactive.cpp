// The real interactive, irreversible operations on Win32, the defaults of the table of
// interactive.h: the message box (kept on the screen, box_fit.h), told instead where nobody can
// see it (platform/unattended.h), the breakpoint trap and the immediate process end.
#include <windows.h>

#include "platform/interactive.h"
#include "platform/unattended.h"
#include "platform/win32/box_fit.h"

namespace qd {
namespace platform {

int RealMessageBox(WindowHandle owner, const char* text, const char* title, unsigned style) {
    if (!Interactive().desktopVisible()) {
        return AnswerUnasked(text, title, style, "no visible desktop");
    }
    win32::FitOnScreen fit(title);
    return MessageBoxA(static_cast<HWND>(owner), text, title, style);
}

void RealDebugBreak() { ::DebugBreak(); }

// FatalExit hands control to an attached debugger, otherwise ends the process at once without
// running anyone's clean-up.
void RealEndProcess(unsigned code) { FatalExit(static_cast<int>(code)); }

}  // namespace platform
}  // namespace qd
