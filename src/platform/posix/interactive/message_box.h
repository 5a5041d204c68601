// The box of the POSIX backend, a private helper of real_interactive.cpp: a prompt on the
// controlling terminal, a window of a graphical dialog program, or a note on standard error.
#ifndef QD_PLATFORM_POSIX_MESSAGE_BOX_H
#define QD_PLATFORM_POSIX_MESSAGE_BOX_H

namespace qd {
namespace platform {
namespace posix {

// Asks the user with the buttons of style (kMb* values) and returns the answer's kId value;
// the harmless answer (Ignore, No or OK) when nobody can be asked, told on standard error.
int ShowMessageBox(const char* text, const char* title, unsigned style);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
