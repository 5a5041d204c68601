// The loader hook of libQDDebugApi.so: an ELF constructor stands in for the attach
// notification that a Windows DLL receives. There is no detach: the destructors of a shared
// library also run at exit(), while the process's other threads go on reporting (Windows ends
// them before it detaches a DLL), so stateLock and the log guard must stay valid until the
// process is gone. Neither holds anything that outlives the process or the unloaded library.
#include "platform/platform.h"

namespace {

__attribute__((constructor)) void OnLoad() { qd::platform::OnLibraryLoad(); }

}  // namespace
