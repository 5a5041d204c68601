// Trace texts on Win32: the runtime's own _vsnprintf from msvcrt. The rest of the library is
// built with mingw's C99 printf, but clients are built by the platform compiler for msvcrt's
// conversions: a long double is a double, exponents have three digits, %I64d and %I32d exist.
#include <stdio.h>

#include "platform/platform.h"

namespace qd {
namespace platform {

void FormatTraceText(char* buf, std::size_t size, const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int written = _vsnprintf(buf, size, format, args);
    // _vsnprintf terminates only when there is room: a text of exactly size characters comes
    // back unterminated, a longer one as size characters and -1. A failed conversion is -1 as
    // well, with the buffer filled only up to the failure, so the runtime is asked once more,
    // without a buffer, which of the two it was.
    if (written < 0 && _vscprintf(format, again) < 0) {
        buf[0] = '\0';
    } else {
        buf[size - 1] = '\0';
    }
    va_end(again);
}

}  // namespace platform
}  // namespace qd
