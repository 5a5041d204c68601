// UTF-8 as the formats judge it: where a well-formed character starts and how long it is. The
// one reading of UTF-8 of the library, for the texts shown to a person (shown_text.h) and the
// values handed to the system log (journal_fields.h, syslog_line.h). Pure text, no system call.
#ifndef QD_FORMATS_UTF8_H
#define QD_FORMATS_UTF8_H

#include <cstddef>
#include <string_view>

namespace qd {

// The length of the well-formed UTF-8 sequence of two to four bytes at s[i] (the shortest form
// of a code point up to U+10FFFF, no surrogate), or 0; a sequence cut by the end of s is none.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i);

// Whether the whole of s is well-formed UTF-8 (ASCII included).
bool IsUtf8(std::string_view s);

// The longest start of s, at most max bytes, that does not end inside a UTF-8 sequence: a cut
// that would split a character keeps the bytes before it.
std::size_t CutAtCharacter(std::string_view s, std::size_t max);

}  // namespace qd

#endif
