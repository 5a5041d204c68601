// The table of interactive operations, defaulting to the real backends.
#include "platform/interactive.h"

namespace qd {
namespace platform {

namespace {
const InteractiveOps kRealOps = {&RealMessageBox, &RealDebugBreak, &RealEndProcess,
                                 &RealDesktopVisible};
InteractiveOps g_ops = kRealOps;
}  // namespace

InteractiveOps& Interactive() { return g_ops; }

void RestoreInteractive() { g_ops = kRealOps; }

}  // namespace platform
}  // namespace qd
