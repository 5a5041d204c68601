// The just-in-time debugger: "registered" means a tracer is attached right now. There is no
// system profile here, so every value asked of it is its default.
#include "platform/platform.h"
#include "platform/posix/tracer.h"

#include <cstring>

namespace qd {
namespace platform {

std::size_t SystemProfileGetString(const char* /*section*/, const char* /*key*/, const char* def,
                                   char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    const char* text = def != nullptr ? def : "";
    std::size_t n = std::strlen(text);
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, text, n);
    buf[n] = '\0';
    return n;
}

bool JitDebuggerRegistered() { return posix::TracerAttached(); }

}  // namespace platform
}  // namespace qd
