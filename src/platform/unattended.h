// A box nobody is asked, told once for both backends: its harmless answer and the text that says
// it was given (unattended.cpp), while each backend only tells that text where it tells things
// (posix/interactive/unattended.cpp, win32/unattended.cpp). A box is not asked when the caller
// knows nobody is meant to be there (RealAnswerWithoutAsking, interactive.h), or when the
// backend's box finds nobody who could answer it (no terminal or display, no visible desktop).
//
// Internal to src/platform: the core reaches these boxes through the interactive table only.
#ifndef QD_PLATFORM_UNATTENDED_H
#define QD_PLATFORM_UNATTENDED_H

#include <cstddef>

namespace qd {
namespace platform {

// The answer a box gets when nobody answers it: Ignore, No or OK for the buttons of style (kMb*
// values), never the one that ends the process.
int HarmlessAnswer(unsigned style);

// Tells the box's title and text, followed by "(why; answered ...)", where the backend tells
// things, and returns its harmless answer. With oneLine, a text without a line break is told on
// one line, "title: text (why; answered ...)". Null texts are told as empty ones; when the text
// cannot be made (no memory), the answer is still given.
int AnswerUnasked(const char* text, const char* title, unsigned style, const char* why,
                  bool oneLine = false);

namespace backend {

// Where this backend tells a box nobody is asked: told (size bytes, followed by a NUL) is the whole
// text. Standard error on POSIX, with its controls made harmless for a terminal; standard error and
// the debugger output on Win32.
void TellUnasked(const char* told, std::size_t size);

}  // namespace backend
}  // namespace platform
}  // namespace qd

#endif
