// Texts cut to fit a buffer of fixed size: the one bounded copy of the library, for every name,
// path and value it keeps in such a buffer. A copy is always terminated, and a text too long for
// the buffer keeps what tells most: its start, or for a path its end, where the file's name is.
// Pure text, no system call.
#ifndef QD_FORMATS_CUT_TEXT_H
#define QD_FORMATS_CUT_TEXT_H

#include <cstddef>
#include <string_view>

namespace qd {

// Copies text into buf, cut to its first size - 1 bytes, and terminates it. Returns the bytes
// copied; with size 0 nothing is written.
std::size_t CopyCut(std::string_view text, char* buf, std::size_t size);

// The same, keeping the last size - 1 bytes of a text that is too long.
std::size_t CopyCutTail(std::string_view text, char* buf, std::size_t size);

}  // namespace qd

#endif
