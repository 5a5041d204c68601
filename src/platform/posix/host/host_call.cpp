// Calls into the host module. C++ exceptions unwind through shared objects on this platform, so
// a host's exception simply passes through.
#include "platform/platform.h"

namespace qd {
namespace platform {

bool CallHost(void (*call)(void* context), void* context) {
    call(context);
    return true;
}

}  // namespace platform
}  // namespace qd
