// The modules of the process as the dynamic loader lists them, a private helper of
// call_stack.cpp: which module holds an address, where it lies, and its build id, read from its
// notes in memory (so that it is known without opening any file).
#ifndef QD_PLATFORM_POSIX_LOADED_MODULES_H
#define QD_PLATFORM_POSIX_LOADED_MODULES_H

#include <cstddef>
#include <cstdint>

#include "formats/elf_note.h"

namespace qd {
namespace platform {
namespace posix {

constexpr std::size_t kModulePathSize = 512;

struct LoadedModule {
    std::uintptr_t bias;         // what the loader added to the file's addresses
    std::uintptr_t low;          // the start of the page of its first loaded segment
    std::uintptr_t high;         // the end of its last loaded segment
    bool mainProgram;            // the executable itself: its file is /proc/self/exe
    char path[kModulePathSize];  // as the loader has it; cut when longer (then not opened)
    bool pathCut;
    unsigned char buildId[kMaxBuildIdSize];
    std::size_t buildIdLength;  // 0 when the module has none
};

// Finds the module of each of count addresses: moduleOf[i] is an index into modules, or -1
// when address i lies in no loaded segment. Modules are filled in as first met, at most
// maxModules of them (addresses of further modules get -1). Returns the number of modules
// filled in; *unloads receives the loader's count of modules unloaded so far, which tells
// whether an address range may have changed hands since an earlier call.
int FindModules(const std::uintptr_t* addresses, int count, LoadedModule* modules, int maxModules,
                int* moduleOf, unsigned long long* unloads);

// The range of executable code of the module that holds this library's own code; false when
// the loader does not know it.
bool OwnCodeRange(std::uintptr_t* low, std::uintptr_t* high);

// The build id among the notes of a loaded module whose count program headers lie at
// programHeaders, its addresses biased by bias, into m (buildId, buildIdLength). Reads the
// module's memory only: no lock, no file, no allocation.
void ReadBuildIdInMemory(const void* programHeaders, int count, std::uintptr_t bias,
                         LoadedModule* m);

}  // namespace posix
}  // namespace platform
}  // namespace qd

#endif
