// The interactive, irreversible operations (message box, debugger break, process end), the box
// nobody is asked, and the question whether anybody can see a box, sit in one table of function
// pointers. The library
// always calls them through it; the real backends are the default, and unit tests of the core
// swap in a script and restore it after. The shipped library does not export the table.
#ifndef QD_PLATFORM_INTERACTIVE_H
#define QD_PLATFORM_INTERACTIVE_H

#include "platform/platform.h"

namespace qd {
namespace platform {

// The real operations, one set per backend (win32/real_interactive.cpp,
// posix/interactive/real_interactive.cpp) but for the box nobody is asked, which is the same for
// both (unattended.cpp); the table itself is interactive_table.cpp.
// Shows a box with the style's buttons and icon and returns the pressed button's kId value.
int RealMessageBox(WindowHandle owner, const char* text, const char* title, unsigned style);
// Answers a box without showing it, because the caller knows that nobody is meant to be there:
// its title and text go to standard error, on Win32 also to the debugger output, followed by
// "(why; answered ...)", and the answer is the one a box nobody can answer gets: Ignore, No or
// OK, never the one that ends the process. A text without a line break is told on one line,
// "title: text (why; answered ...)". The caller decides; the backend only tells.
int RealAnswerWithoutAsking(const char* text, const char* title, unsigned style, const char* why);
// Breaks into an attached debugger.
void RealDebugBreak();
// Ends the process at once with code, without anyone's clean-up.
void RealEndProcess(unsigned code);
// Whether a person can see the boxes of this process. False on Win32 when the process's window
// station is not visible (a service, a task without a desktop): its boxes would wait for ever.
// True on POSIX, whose box chooses among terminal, display and standard error for each box.
bool RealDesktopVisible();

struct InteractiveOps {
    int (*messageBox)(WindowHandle owner, const char* text, const char* title, unsigned style);
    int (*answerWithoutAsking)(const char* text, const char* title, unsigned style,
                               const char* why);
    void (*debugBreak)();
    void (*endProcess)(unsigned code);
    // Asked by the real Win32 box first; a test makes it false where the real answer cannot be.
    bool (*desktopVisible)();
};

// The table in use.
InteractiveOps& Interactive();
// Puts the real backends back.
void RestoreInteractive();

inline int MessageBox(WindowHandle owner, const char* text, const char* title, unsigned style) {
    return Interactive().messageBox(owner, text, title, style);
}
inline int AnswerWithoutAsking(const char* text, const char* title, unsigned style,
                               const char* why) {
    return Interactive().answerWithoutAsking(text, title, style, why);
}
inline void DebugBreak() { Interactive().debugBreak(); }
inline void EndProcess(unsigned code) { Interactive().endProcess(code); }

}  // namespace platform
}  // namespace qd

#endif
