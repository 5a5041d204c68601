// The real Linux box under test: an X display of the test's own (Xvfb), on which the library's
// boxes are windows of the dialog program (zenity, or kdialog), found by their title and
// pressed with xdotool, the way a person would.
#ifndef QD_TESTS_E2E_DESKTOP_H
#define QD_TESTS_E2E_DESKTOP_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "box_driver.h"

namespace e2e {

// What this machine lacks for boxes on a desktop with that dialog program, "" when nothing.
std::string DesktopMissing(const std::string& dialogProgram);

// A private Xvfb server on a display number it finds free itself. It ends with this object, and
// with this process if the test dies first.
class XDisplay {
public:
    XDisplay();
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;
    // ":N", or "" when the server could not be started.
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// The windows titled as the library's boxes that are on the screen now (kdialog's with its own
// name added).
std::vector<unsigned long> BoxWindows(const std::string& display);

// The process that shows the window (its _NET_WM_PID), 0 when unknown. The X server gives a
// new client the numbers of one that has gone, so a window is told apart by its number and its
// process together.
long WindowProcess(const std::string& display, unsigned long window);

// What the box shown by that process shows: its text and buttons, read from the arguments the
// library gave the dialog program; false when they cannot be read. *icon receives the icon's
// name, "" for none.
bool ReadBox(long process, Box* box, std::string* icon);

// Presses the button as a person at the keyboard would: the window gets the focus, then the
// button's mnemonic (Alt and its first letter) is typed; kClose is Escape.
void Press(const std::string& display, unsigned long window, Button button);

// Where the window is on the screen, and the screen; false when they cannot be read.
bool WindowPlace(const std::string& display, unsigned long window, Rect* place, Rect* screen);

// Clicks the button of the box's set (box_driver.h) with the mouse where zenity draws it in the
// window at place; kClose, which no box has, is Escape. False when the box has no such button.
bool Click(const std::string& display, unsigned long window, const Rect& place,
           const std::string& buttons, Button button);

}  // namespace e2e

#endif
