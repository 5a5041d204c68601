// The calling thread's active window on Win32, which a task-modal box disables and the dialog
// enables again afterwards.
#include <windows.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

WindowHandle ActiveWindow() { return GetActiveWindow(); }

bool backend::WindowIsEnabled(WindowHandle window) {
    return IsWindowEnabled(static_cast<HWND>(window)) != FALSE;
}

void backend::WindowEnable(WindowHandle window, bool enable) {
    EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE);
}

}  // namespace platform
}  // namespace qd
