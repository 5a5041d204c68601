// Module and symbol lookup on Win32. Only modules the process has already loaded are found: the
// library never loads the host module itself.
#include <windows.h>

#include "platform/backend.h"
#include "platform/platform.h"

namespace qd {
namespace platform {

ModuleHandle backend::FindLoadedModule(const char* baseName) {
    // GetModuleHandleA appends ".dll" to a name without an extension.
    return reinterpret_cast<ModuleHandle>(GetModuleHandleA(baseName));
}

void* backend::FindSymbol(ModuleHandle module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace platform
}  // namespace qd
