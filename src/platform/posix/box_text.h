// The texts of a box as they may be shown, a private helper of message_box.cpp and
// dialog_program.cpp: on a terminal, and in the window of a dialog program.
#ifndef QD_PLATFORM_POSIX_BOX_TEXT_H
#define QD_PLATFORM_POSIX_BOX_TEXT_H

#include <string>

namespace qd {
namespace platform {
namespace posix {

// The text as it may go to a terminal: every control character but the newline becomes '?',
// so that a message cannot send the terminal escape or control sequences. That is the C0
// controls (tab included) and DEL, and the C1 controls both as the UTF-8 encodings of
// U+0080..U+009F, which a UTF-8 terminal obeys, and as single bytes 0x80..0x9F, which an 8-bit
// terminal obeys. Other UTF-8 characters pass whole, and other bytes as they are. Null is "".
std::string TerminalText(const char* text);

// The same text for a window, which takes UTF-8 only: the controls become '?' as above, and a
// byte that is not part of a UTF-8 character is taken for the Latin-1 character of that value
// (the common 8-bit text a program may hand over) and encoded in UTF-8.
std::string WindowText(const char* text);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
