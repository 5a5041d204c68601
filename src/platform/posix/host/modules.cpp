// Lookup of a module that the host process has already loaded, and of its exports.
#include "platform/backend.h"

#include <dlfcn.h>

#include <cstdio>

namespace qd {
namespace platform {

ModuleHandle backend::FindLoadedModule(const char* baseName) {
    char file[256];
    int n = std::snprintf(file, sizeof file, "lib%s.so", baseName);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof file) return nullptr;
    // RTLD_NOLOAD only finds an object that is already mapped; it never loads one.
    void* module = dlopen(file, RTLD_NOLOAD | RTLD_LAZY);
    if (module == nullptr) return nullptr;
    // Like GetModuleHandle the handle holds no reference of its own: drop the one dlopen took,
    // so the host alone decides when its module goes away.
    dlclose(module);
    return module;
}

void* backend::FindSymbol(ModuleHandle module, const char* name) { return dlsym(module, name); }

}  // namespace platform
}  // namespace qd
