// Fitting a message box into its monitor's work area from a hook of the calling thread on the
// messages its windows have handled: once the box has handled WM_INITDIALOG its controls are laid
// out, and it is not shown yet, so the person never sees it off the screen.
#include <windows.h>

#include <cstring>
#include <new>

#include "platform/win32/box_fit.h"

namespace qd {
namespace platform {
namespace win32 {

// The box of one call: its hook, its title, and whether it was fitted.
struct BoxFitting {
    HHOOK hook;
    const char* title;
    bool done;
};

namespace {

// The innermost call on this thread: a box shown from a window message handled while another
// is up has a FitOnScreen of its own.
thread_local BoxFitting* t_fitting = nullptr;

constexpr int kTextId = 0xFFFF;  // the static control that holds a message box's text

RECT WorkAreaOf(HWND window) {
    RECT work = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (GetMonitorInfoA(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor)) {
        work = monitor.rcWork;
    }
    return work;
}

// A child of the box moved by (dx, dy) or, for the text, made smaller by them.
struct Shrink {
    HWND box;
    int dx;
    int dy;
};

BOOL CALLBACK ShrinkChild(HWND child, LPARAM context) {
    const Shrink& s = *reinterpret_cast<const Shrink*>(context);
    RECT r;
    if (GetParent(child) != s.box || !GetWindowRect(child, &r)) return TRUE;
    MapWindowPoints(nullptr, s.box, reinterpret_cast<POINT*>(&r), 2);
    char kind[16] = {};
    GetClassNameA(child, kind, sizeof kind);
    if (GetDlgCtrlID(child) == kTextId) {
        SetWindowPos(child, nullptr, 0, 0, r.right - r.left - s.dx, r.bottom - r.top - s.dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (lstrcmpiA(kind, "Button") == 0) {
        SetWindowPos(child, nullptr, r.left - s.dx / 2, r.top - s.dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

void Fit(HWND box) {
    const RECT work = WorkAreaOf(box);
    RECT r;
    if (!GetWindowRect(box, &r)) return;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int fitWidth = width < work.right - work.left ? width : work.right - work.left;
    const int fitHeight = height < work.bottom - work.top ? height : work.bottom - work.top;
    if (fitWidth < width || fitHeight < height) {
        Shrink s = {box, width - fitWidth, height - fitHeight};
        EnumChildWindows(box, &ShrinkChild, reinterpret_cast<LPARAM>(&s));
    }
    int x = r.left, y = r.top;
    if (x + fitWidth > work.right) x = work.right - fitWidth;
    if (y + fitHeight > work.bottom) y = work.bottom - fitHeight;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    SetWindowPos(box, nullptr, x, y, fitWidth, fitHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IsOurBox(HWND window, const char* title) {
    char kind[16] = {};
    char text[256] = {};
    GetClassNameA(window, kind, sizeof kind);
    GetWindowTextA(window, text, sizeof text);
    return std::strcmp(kind, "#32770") == 0 && std::strcmp(text, title) == 0;
}

// Once the box's own procedure has handled WM_INITDIALOG, where it lays out its controls and
// sizes itself, and before it is shown.
LRESULT CALLBACK OnMessageDone(int code, WPARAM wParam, LPARAM lParam) {
    BoxFitting* f = t_fitting;
    const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
    if (code == HC_ACTION && f != nullptr && !f->done && m->message == WM_INITDIALOG &&
        IsOurBox(m->hwnd, f->title)) {
        f->done = true;
        Fit(m->hwnd);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

FitOnScreen::FitOnScreen(const char* title) {
    // Without the hook (refused, out of memory) the box is shown as the system lays it out.
    BoxFitting* f = new (std::nothrow) BoxFitting{nullptr, title != nullptr ? title : "", false};
    if (f == nullptr) return;
    f->hook = SetWindowsHookExA(WH_CALLWNDPROCRET, &OnMessageDone, nullptr, GetCurrentThreadId());
    if (f->hook == nullptr) {
        delete f;
        return;
    }
    fitting_ = f;
    previous_ = t_fitting;
    t_fitting = f;
}

FitOnScreen::~FitOnScreen() {
    if (fitting_ == nullptr) return;
    UnhookWindowsHookEx(fitting_->hook);
    t_fitting = previous_;
    delete fitting_;
}

}  // namespace win32
}  // namespace platform
}  // namespace qd
