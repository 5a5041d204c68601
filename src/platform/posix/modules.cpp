// Lookup of a module that the host process has already loaded, and of its exports.
#include "platform/platform.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace qd {
namespace platform {

ModuleHandle FindLoadedModule(const char* baseName) {
    if (baseName == nullptr || baseName[0] == '\0' || std::strchr(baseName, '/') != nullptr)
        return nullptr;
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

void* FindSymbol(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

}  // namespace platform
}  // namespace qd
