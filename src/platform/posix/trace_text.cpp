// Trace texts on POSIX: the C library's own vsnprintf, which is what clients compiled here
// format for.
#include <cstdio>

#include "platform/platform.h"

namespace qd {
namespace platform {

void FormatTraceText(char* buf, std::size_t size, const char* format, std::va_list args) {
    if (std::vsnprintf(buf, size, format, args) < 0) buf[0] = '\0';
    buf[size - 1] = '\0';
}

}  // namespace platform
}  // namespace qd
