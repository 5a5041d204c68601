// The table of interactive operations (interactive.h), defaulting to the backend's real ones
// (real_interactive.cpp), which unit tests of the core replace for a case and restore.
#include "platform/interactive.h"

namespace qd {
namespace platform {

namespace {
const InteractiveOps kRealOps = {&RealMessageBox, &RealAnswerWithoutAsking, &RealDebugBreak,
                                 &RealEndProcess, &RealDesktopVisible};
InteractiveOps g_ops = kRealOps;
}  // namespace

InteractiveOps& Interactive() { return g_ops; }

void RestoreInteractive() { g_ops = kRealOps; }

}  // namespace platform
}  // namespace qd
