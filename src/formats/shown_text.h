// Texts as they may be shown to a person: on a terminal, and in a window that takes UTF-8. The
// one rule of the library's boxes (the POSIX terminal, standard error and dialog program) and
// of the companion tool's output on a terminal. Pure text, no system call.
//
// Every control character but the newline becomes '?', so that a text cannot send a terminal
// escape or control sequences: the C0 controls (NUL and tab included) and DEL, and the C1
// controls both as the UTF-8 encodings of U+0080..U+009F, which a UTF-8 terminal obeys, and as
// single bytes 0x80..0x9F, which an 8-bit terminal obeys. Other UTF-8 characters pass whole.
#ifndef QD_FORMATS_SHOWN_TEXT_H
#define QD_FORMATS_SHOWN_TEXT_H

#include <string>
#include <string_view>

namespace qd {

// The text for a terminal: the controls replaced, every other byte as it is. A NUL inside the
// view is a control like any other; a null pointer is "".
std::string TerminalText(std::string_view text);
std::string TerminalText(const char* text);

// The same text for a window, which takes UTF-8 only: the controls become '?' as above, and a
// byte that is not part of a UTF-8 character is taken for the Latin-1 character of that value
// (the common 8-bit text a program may hand over) and encoded in UTF-8.
std::string WindowText(std::string_view text);
std::string WindowText(const char* text);

}  // namespace qd

#endif
