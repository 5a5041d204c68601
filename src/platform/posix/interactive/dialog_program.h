// A box in a window of a graphical dialog program (zenity, or kdialog where zenity is missing),
// a private helper of message_box.cpp.
#ifndef QD_PLATFORM_POSIX_DIALOG_PROGRAM_H
#define QD_PLATFORM_POSIX_DIALOG_PROGRAM_H

namespace qd {
namespace platform {
namespace posix {

// What became of a box offered to the dialog programs.
struct DialogProgramResult {
    enum What {
        kAnswered,    // a button was pressed: answer holds its kId value
        kNoDisplay,   // no X11 or Wayland display to show it on
        kNotAllowed,  // a privileged process (AT_SECURE) starts no program its caller could choose
        kNoProgram,   // neither program could be started
        kNoAnswer,    // a program was shown but ended without a button (closed, failed, killed)
    };
    What what;
    int answer;           // with kAnswered
    const char* program;  // with kNoAnswer: the program's name
};

// Shows the box with the buttons and the icon of style (kMb* values), in the order of the
// Win32 box, and waits for the program's end. The program never outlives this process: when
// the process ends, however it ends, the window goes too.
DialogProgramResult AskWithDialogProgram(const char* text, const char* title, unsigned style);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
