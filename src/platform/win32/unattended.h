// The Win32 box's way out when nobody can see it or nobody is meant to (Win32 backend only).
#ifndef QD_PLATFORM_WIN32_UNATTENDED_H
#define QD_PLATFORM_WIN32_UNATTENDED_H

namespace qd {
namespace platform {
namespace win32 {

// Tells the box's title and text on standard error and the debugger output, followed by
// "(why; answered ...)", and answers as nobody answering would: Ignore, No or OK, never the
// answer that ends the process. With oneLine, a text without a line break is told on one line,
// "title: text (why; answered ...)", as a box nobody is asked tells it.
int AnswerUnseenBox(const char* text, const char* title, unsigned style, const char* why,
                    bool oneLine);

}  // namespace win32
}  // namespace platform
}  // namespace qd

#endif
