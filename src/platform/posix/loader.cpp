// The loader hook of libQDDebugApi.so: ELF constructors and destructors stand in for the
// attach and detach notifications that a Windows DLL receives.
#include "core/state.h"

namespace {

__attribute__((constructor)) void OnLibraryLoad() { qd::AttachProcess(); }

__attribute__((destructor)) void OnLibraryUnload() { qd::DetachProcess(); }

}  // namespace
