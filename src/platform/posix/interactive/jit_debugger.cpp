// The just-in-time debugger: "registered" means a tracer is attached right now, whether asked at
// initialisation or when Retry is pressed. There is no system profile here, so every value
// asked of it is its default.
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/interactive/tracer.h"

#include <cstring>

namespace qd {
namespace platform {

std::size_t backend::SystemProfileGetString(const char* /*section*/, const char* /*key*/,
                                            const char* def, char* buf, std::size_t size) {
    std::size_t n = std::strlen(def);
    if (n > size - 1) n = size - 1;
    std::memcpy(buf, def, n);
    buf[n] = '\0';
    return n;
}

bool JitDebuggerRegistered() { return posix::TracerAttached(); }

bool DebuggerAttachedSinceStart() { return posix::TracerAttached(); }

}  // namespace platform
}  // namespace qd
