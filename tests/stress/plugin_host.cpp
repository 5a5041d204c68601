// A plug-in host: loads the library by its path, logs through it and unloads it again, cycle
// after cycle, as a host does with a plug-in that uses the library. It checks that each unload
// really unloaded it (else the cycles would prove nothing) and that no cycle leaves a descriptor
// behind, nor the stack the library describes call stacks on; it prints the descriptors open
// after the first cycle and after the last.
#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using InitFn = bool (*)(bool restart);
using LogLineFn = void (*)(const char* path, int line, const char* text, int kind);

int OpenDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr) return -1;
    int n = 0;
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
    closedir(d);
    return n - 1;  // the listing's own
}

bool Mapped(const char* library) {
    const char* name = std::strrchr(library, '/');
    name = name != nullptr ? name + 1 : library;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// The mappings of the library's own stack for describing call stacks (posix/stack/own_stack.cpp):
// a 64 KiB guard, never readable, right below 1 MiB of stack.
int OwnStacks() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    unsigned long guardEnd = 0;
    int found = 0;
    while (std::getline(maps, line)) {
        unsigned long low = 0, high = 0;
        char perms[5] = "";
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &low, &high, perms) != 3) continue;
        if (guardEnd != 0 && low == guardEnd && high - low == 0x100000 && perms[0] == 'r') ++found;
        guardEnd = high - low == 0x10000 && std::strcmp(perms, "---p") == 0 ? high : 0;
    }
    return found;
}

// One cycle: load, start the log (cycle 0 only, so that every line stays), log, unload.
int Cycle(const char* library, int cycle) {
    void* lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto init = reinterpret_cast<InitFn>(dlsym(lib, "QDDebugInit"));
    auto logLine = reinterpret_cast<LogLineFn>(dlsym(lib, "QDDebugLogLine"));
    if (init == nullptr || logLine == nullptr) return 4;
    if (!init(cycle == 0)) return 5;
    logLine("plugin_host.cpp", cycle, "cycle", 2);
    if (dlclose(lib) != 0) return 6;
    if (Mapped(library)) return 7;
    return OwnStacks() != 0 ? 9 : 0;
}

}  // namespace

// argv: the library, the number of cycles.
int main(int argc, char** argv) {
    alarm(60);
    if (argc != 3) return 2;
    const int cycles = std::atoi(argv[2]);
    int afterFirst = -1;
    for (int i = 0; i < cycles; ++i) {
        if (const int failed = Cycle(argv[1], i)) return failed;
        const int open = OpenDescriptors();
        if (i == 0) afterFirst = open;
        if (open > afterFirst) {
            std::printf("cycle %d: %d descriptors, %d after the first\n", i, open, afterFirst);
            return 8;
        }
    }
    std::printf("%d %d\n", afterFirst, OpenDescriptors());
    return 0;
}
