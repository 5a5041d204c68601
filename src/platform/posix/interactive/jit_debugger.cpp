// The just-in-time debugger: "registered" means a tracer is attached right now, whether asked at
// initialisation or when Retry is pressed. There is no system profile here, so every value
// asked of it is its default.
#include "formats/cut_text.h"
#include "platform/backend.h"
#include "platform/platform.h"
#include "platform/posix/interactive/tracer.h"

namespace qd {
namespace platform {

std::size_t backend::SystemProfileGetString(const char* /*section*/, const char* /*key*/,
                                            const char* def, char* buf, std::size_t size) {
    return CopyCut(def, buf, size);
}

bool JitDebuggerRegistered() { return posix::TracerAttached(); }

bool DebuggerAttachedSinceStart() { return posix::TracerAttached(); }

}  // namespace platform
}  // namespace qd
