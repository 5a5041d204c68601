// The user interface on Win32: the calling thread's active window, the real message box, the
// breakpoint trap and the immediate process end.
#include <windows.h>

#include "platform/interactive.h"
#include "platform/platform.h"
#include "platform/win32/unattended.h"

namespace qd {
namespace platform {

WindowHandle ActiveWindow() { return GetActiveWindow(); }

bool WindowIsEnabled(WindowHandle window) {
    return window != nullptr && IsWindowEnabled(static_cast<HWND>(window)) != FALSE;
}

void WindowEnable(WindowHandle window, bool enable) {
    if (window != nullptr) {
        EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE);
    }
}

int RealMessageBox(WindowHandle owner, const char* text, const char* title, unsigned style) {
    if (!Interactive().desktopVisible()) return win32::AnswerUnseenBox(text, title, style);
    return MessageBoxA(static_cast<HWND>(owner), text, title, style);
}

void RealDebugBreak() { ::DebugBreak(); }

// FatalExit hands control to an attached debugger, otherwise ends the process at once without
// running anyone's clean-up.
void RealEndProcess(unsigned code) { FatalExit(static_cast<int>(code)); }

}  // namespace platform
}  // namespace qd
