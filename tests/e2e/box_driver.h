// BoxDriver: runs the current test case again in a child process (a copy of this program in a
// directory of its own) and answers the real boxes of the library there, the way a person
// would: on POSIX through a pseudo-terminal that is the child's controlling terminal, or by
// pressing the buttons of the real dialog program's window (zenity, kdialog) on an X display of
// the test's own; on Win32 by pressing the buttons of the real message box found by its title. It
// can also stand in for the debugger a person would attach: on POSIX this process traces the child,
// on Win32 the just-in-time debugger key is made present (the child counts the traps itself).
#ifndef QD_TESTS_E2E_BOX_DRIVER_H
#define QD_TESTS_E2E_BOX_DRIVER_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

// The buttons a person presses. kClose closes the box without a button (Win32 only).
enum class Button { kOk, kAbort, kRetry, kIgnore, kYes, kNo, kClose };

// The title of every box of the library.
constexpr char kBoxTitle[] = "Quadrel Diagnostic Library";

// The button sets as the POSIX terminal offers them; Win32 boxes are described the same way.
constexpr char kAbortRetryIgnore[] = "[A]bort [R]etry [I]gnore";
constexpr char kYesNo[] = "[Y]es [N]o";
constexpr char kOkOnly[] = "[O]K";

// A place on the screen, in pixels: left and top inside, right and bottom just past it.
struct Rect {
    long left = 0, top = 0, right = 0, bottom = 0;
};

// Whether inner, which is not empty, lies wholly within outer.
inline bool Inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.left < inner.right && inner.top < inner.bottom;
}

struct Box {
    std::string text;
    std::string buttons;  // one of the button sets above
    std::string icon;     // POSIX desktop: the icon's name, "" for none
    // Where the box is when it is answered (the desktop's window, the Win32 box), and the screen
    // or its work area that it should lie in; empty on the terminal.
    Rect window;
    Rect screen;
    std::vector<Rect> buttonRects;  // Win32: where its buttons are, in the order of their IDs
};

struct Launch {
    std::string exe;                // the program to start: a copy of this one
    std::string cwd;                // working directory of the child; empty: inherited
    std::vector<Button> answers;    // one per box, in order
    bool debugger = false;          // a debugger is attached (POSIX) or registered (Win32)
    bool detachBeforeLast = false;  // POSIX: the tracer leaves before the last answer
    bool attachBeforeLast = false;  // POSIX: a tracer attaches to the running child (as a person
                                    // does with gdb -p) before the last answer
    bool terminal = true;           // POSIX: false runs the child without terminal or display
    // POSIX: instead of a terminal, an X display (Xvfb) of this launch's own, on which the boxes
    // are windows of this dialog program, the only one on the child's PATH when it is kdialog.
    std::string desktop;
    int killAtBox = -1;  // POSIX desktop: the child is killed when this box is up
    // POSIX desktop: each button is clicked with the mouse where it is drawn, as a person who
    // sees it does, instead of its mnemonic typed (which answers a box off the screen too).
    bool click = false;
    bool unprivileged = false;     // POSIX: the child drops root's privileges (uid 65534)
    std::vector<std::string> env;  // extra NAME=value pairs for the child
    // Runs while the box with this index (counted from 0 among the answered ones) is up, before
    // it is answered: what others do while a person looks at a box.
    std::function<void(std::size_t box)> whileUp;
};

struct Outcome {
    int status = -1;         // exit status; 128 + n for signal n; -1 when it never ended
    std::vector<Box> boxes;  // the boxes answered, in order
    int extraBoxes = 0;      // boxes that came after the script ran out
    int traps = 0;           // POSIX: breakpoint traps that reached the tracer
    std::string transcript;  // what the child wrote to its terminal (or standard error; Win32:
                             // to standard error), without CR
    int windowsLeft = 0;     // POSIX desktop: box windows still up 30 s after the child's end
};

// Starts launch.exe (a copy placed by qdtest::PlaceInFreshDir) for the current test as a child
// running the case again (qdtest::kChildVariable set), answers its boxes and waits for its end.
Outcome RunAnswering(const Launch& launch);

}  // namespace e2e

#endif
