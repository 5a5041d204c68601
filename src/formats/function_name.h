// A function's name as a call stack in a debugger shows it where room is short: the demangled
// C++ name folded step by step until it fits, so that a frame of the box stays one line. Pure
// text, no platform calls and no state.
//
// The steps, each taken only while the name is still too long:
//   1. every template argument list becomes "<...>"
//      ("std::vector<int, std::allocator<int> >::push_back(int const&)" reads
//      "std::vector<...>::push_back(int const&)"); an operator's own '<' ("operator<<") stays;
//   2. the parameter list becomes "(...)" (never "(anonymous namespace)");
//   3. the name keeps its last characters, where the function's own name is, after "...".
// A control byte becomes '?' on the way, so that a name never breaks the line it is put in.
#ifndef QD_FORMATS_FUNCTION_NAME_H
#define QD_FORMATS_FUNCTION_NAME_H

#include <cstddef>

namespace qd {

// Writes name shortened to at most max characters (max at least 3) into out, which holds size
// bytes (at least 1) and is terminated. Returns the length written.
std::size_t ShortenFunctionName(const char* name, std::size_t max, char* out, std::size_t size);

// Copies a demangled name into a frame's buffer of size bytes (at least 4): as it is when it
// fits, else shortened to fit (ShortenFunctionName) rather than cut, since a C++ name cut at its
// end loses the function's own name inside an argument list left open. Returns the length.
std::size_t CopyFunctionName(const char* name, char* out, std::size_t size);

}  // namespace qd

#endif
