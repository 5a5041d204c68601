// The symbol information of the modules on a stack, from libdw (libdwfl), loaded on first use.
// One session (Dwfl) for the process keeps what was read of each module until a module is
// unloaded, when the session is started again. Files are opened by our own callbacks only.
#include "platform/posix/stack/dwarf_symbols.h"

#include <cxxabi.h>
#include <dlfcn.h>
// Without libdw's headers the reader is built without libdw: the frames are then named by the
// loader's dynamic symbols only (call_stack.cpp).
#if __has_include(<elfutils/libdwfl.h>)
#define QD_WITH_LIBDW 1
#include <elfutils/libdwelf.h>
#include <elfutils/libdwfl.h>
#endif
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "formats/cut_text.h"
#include "formats/function_name.h"
#include "platform/posix/files/own_descriptor.h"
#include "platform/posix/syscalls.h"

namespace qd {
namespace platform {
namespace posix {

namespace {

// Mangled names longer than this are cut before they are demangled (and then read as they are).
constexpr std::size_t kMaxSymbolName = 4096;

}  // namespace

void CopyDemangled(const char* name, char* out, std::size_t size) {
    // A symbol version ("@@GLIBC_2.34") is no part of the name.
    static char bare[kMaxSymbolName];  // used under the caller's lock, off its thread's stack
    std::snprintf(bare, sizeof bare, "%.*s", static_cast<int>(std::strcspn(name, "@")), name);
    if (bare[0] == '_' && bare[1] == 'Z') {
        int status = 0;
        char* plain = abi::__cxa_demangle(bare, nullptr, nullptr, &status);
        if (plain != nullptr && status == 0) {
            CopyFunctionName(plain, out, size);
            std::free(plain);
            return;
        }
        std::free(plain);
    }
    CopyCut(bare, out, size);
}

#ifndef QD_WITH_LIBDW

bool DwarfDescribe(const LoadedModule&, unsigned long long, std::uintptr_t, FrameInfo*) {
    return false;
}
void DwarfEnd() {}
void DwarfAbandon() {}

#else

namespace {

// Debug files kept open by the session at most; past that, modules go without their debug file.
constexpr int kMaxKeptFiles = 64;
const char kDebugRoot[] = "/usr/lib/debug";

// The entries of libdw (and of libelf, which it brings) that we call.
struct DwApi {
    decltype(&dwfl_begin) begin;
    decltype(&dwfl_end) end;
    decltype(&dwfl_report_begin_add) reportBeginAdd;
    decltype(&dwfl_report_module) reportModule;
    decltype(&dwfl_report_end) reportEnd;
    decltype(&dwfl_addrmodule) addrModule;
    decltype(&dwfl_module_info) moduleInfo;
    decltype(&dwfl_module_getsrc) getSrc;
    decltype(&dwfl_lineinfo) lineInfo;
    decltype(&dwfl_getmodules) getModules;  // to free what the modules hold
    decltype(&dwfl_module_getsymtab) getSymtab;
    decltype(&dwfl_module_getdwarf) getDwarf;
    decltype(&dwarf_nextcu) nextCu;
    decltype(&dwarf_offdie) offDie;
    decltype(&dwarf_ranges) ranges;
    decltype(&dwarf_getsrc_die) getSrcDie;
    decltype(&dwarf_lineno) lineNo;
    decltype(&dwarf_linesrc) lineSrc;
    decltype(&dwfl_module_getsym_info) getSymInfo;
    decltype(&elf_begin) elfBegin;
    decltype(&elf_end) elfEnd;
    decltype(&elf_cntl) elfCntl;
    decltype(&dwelf_elf_gnu_build_id) elfBuildId;
};

enum class Load { kNotTried, kLoaded, kAbsent };

// A descriptor the session holds, and the file it was opened on: the session closes it when it
// ends, which must not close a number that has become a client's.
struct KeptFile {
    int fd;
    dev_t device;
    ino_t inode;
};

struct Session {
    Load load = Load::kNotTried;
    DwApi api{};
    Dwfl* dwfl = nullptr;
    unsigned long long unloads = 0;         // the loader's count when the session began
    const LoadedModule* current = nullptr;  // the module being described, for the callbacks
    KeptFile kept[kMaxKeptFiles];
    int keptCount = 0;
};

Session g_session;

template <typename F>
bool Resolve(void* lib, const char* name, F* entry) {
    *entry = reinterpret_cast<F>(dlsym(lib, name));
    return *entry != nullptr;
}

bool LoadApi(DwApi* a) {
    // A privileged process takes nothing from its environment, and libdw's readers are not
    // needed to tell a module and an offset.
    if (Sys().getauxval(AT_SECURE) != 0) return false;
    void* lib = dlopen("libdw.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return false;
    // Never closed: the session's functions and memory stay in use for the process's life.
    return Resolve(lib, "dwfl_begin", &a->begin) && Resolve(lib, "dwfl_end", &a->end) &&
           Resolve(lib, "dwfl_report_begin_add", &a->reportBeginAdd) &&
           Resolve(lib, "dwfl_report_module", &a->reportModule) &&
           Resolve(lib, "dwfl_report_end", &a->reportEnd) &&
           Resolve(lib, "dwfl_addrmodule", &a->addrModule) &&
           Resolve(lib, "dwfl_module_info", &a->moduleInfo) &&
           Resolve(lib, "dwfl_module_getsrc", &a->getSrc) &&
           Resolve(lib, "dwfl_lineinfo", &a->lineInfo) &&
           Resolve(lib, "dwfl_getmodules", &a->getModules) &&
           Resolve(lib, "dwfl_module_getsymtab", &a->getSymtab) &&
           Resolve(lib, "dwfl_module_getdwarf", &a->getDwarf) &&
           Resolve(lib, "dwarf_nextcu", &a->nextCu) && Resolve(lib, "dwarf_offdie", &a->offDie) &&
           Resolve(lib, "dwarf_ranges", &a->ranges) &&
           Resolve(lib, "dwarf_getsrc_die", &a->getSrcDie) &&
           Resolve(lib, "dwarf_lineno", &a->lineNo) && Resolve(lib, "dwarf_linesrc", &a->lineSrc) &&
           Resolve(lib, "dwfl_module_getsym_info", &a->getSymInfo) &&
           Resolve(lib, "elf_begin", &a->elfBegin) && Resolve(lib, "elf_end", &a->elfEnd) &&
           Resolve(lib, "elf_cntl", &a->elfCntl) &&
           Resolve(lib, "dwelf_elf_gnu_build_id", &a->elfBuildId);
}

bool Loaded() {
    Session& s = g_session;
    if (s.load == Load::kNotTried) s.load = LoadApi(&s.api) ? Load::kLoaded : Load::kAbsent;
    return s.load == Load::kLoaded;
}

// ---- Files ---------------------------------------------------------------------------------

// Opens a regular file for reading without waiting on a FIFO planted in its place.
int OpenRegular(const char* path) {
    const SystemCalls& sys = Sys();
    const int fd = RetryOnSignal(sys.open, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK, mode_t{0});
    if (fd < 0) return -1;
    struct stat st;
    if (sys.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        sys.close(fd);
        return -1;
    }
    return fd;
}

// Whether elf carries the module's build id (or the module has none to compare).
bool MatchesModule(Elf* elf, const LoadedModule& m) {
    if (m.buildIdLength == 0) return true;
    const void* bits = nullptr;
    const ssize_t n = g_session.api.elfBuildId(elf, &bits);
    return n == static_cast<ssize_t>(m.buildIdLength) &&
           std::memcmp(bits, m.buildId, m.buildIdLength) == 0;
}

bool FileMatchesModule(int fd, const LoadedModule& m) {
    const DwApi& api = g_session.api;
    Elf* elf = api.elfBegin(fd, ELF_C_READ_MMAP, nullptr);
    if (elf == nullptr) return false;
    const bool match = MatchesModule(elf, m);
    api.elfEnd(elf);
    return match;
}

// Keeps fd for the session: moved high, its file remembered. -1 (and fd closed) when the
// session holds as many as it may, and when it could only be had at standard input, output or
// error (a limit of three descriptors, one of them closed): libdw holds a debug file open until
// the session ends, and there the client's own reads and writes would reach it, and the
// client's next open, the log's too, would find no number free. The module then goes without
// its debug file.
int Keep(int fd) {
    Session& s = g_session;
    struct stat st;
    if (s.keptCount == kMaxKeptFiles || Sys().fstat(fd, &st) != 0) {
        Sys().close(fd);
        return -1;
    }
    fd = MoveOutOfTheWay(fd);
    if (fd < kFirstOwnDescriptor) {
        Sys().close(fd);
        return -1;
    }
    s.kept[s.keptCount++] = KeptFile{fd, st.st_dev, st.st_ino};
    return fd;
}

bool StillOurs(const KeptFile& k) {
    struct stat st;
    return Sys().fstat(k.fd, &st) == 0 && st.st_dev == k.device && st.st_ino == k.inode;
}

// ---- The session's callbacks ------------------------------------------------------------------

// The module's own file, opened as the loader mapped it (the main program through
// /proc/self/exe), handed over as an Elf mapped in memory with the descriptor already closed.
int FindElf(Dwfl_Module*, void**, const char* name, Dwarf_Addr base, char** fileName, Elf** elfp) {
    const Session& s = g_session;
    const LoadedModule* m = s.current;
    if (m == nullptr || base != m->low || m->pathCut || m->path[0] == '\0') return -1;
    const int fd = OpenRegular(m->mainProgram ? "/proc/self/exe" : name);
    if (fd < 0) return -1;
    Elf* elf = s.api.elfBegin(fd, ELF_C_READ_MMAP_PRIVATE, nullptr);
    if (elf != nullptr && !MatchesModule(elf, *m)) {
        s.api.elfEnd(elf);
        elf = nullptr;
    }
    if (elf != nullptr) s.api.elfCntl(elf, ELF_C_FDDONE);
    Sys().close(fd);
    if (elf == nullptr) return -1;
    std::free(*fileName);
    *fileName = strdup(m->path);  // the separate debug file is looked for beside it
    *elfp = elf;
    return -1;
}

// The folder part of path, with its trailing '/', into dir; false when there is none.
bool FolderOf(const char* path, char* dir, std::size_t size) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return false;
    const std::size_t n = static_cast<std::size_t>(slash - path) + 1;
    if (n >= size) return false;
    std::memcpy(dir, path, n);
    dir[n] = '\0';
    return true;
}

int TryDebugFile(const char* path, const LoadedModule& m, bool checkId) {
    const int fd = OpenRegular(path);
    if (fd < 0) return -1;
    if (checkId && !FileMatchesModule(fd, m)) {
        Sys().close(fd);
        return -1;
    }
    return Keep(fd);
}

// The build id's file under the system's debug folder: .build-id/xx/rest.debug.
int FindByBuildId(const LoadedModule& m) {
    if (m.buildIdLength < 2) return -1;
    char path[sizeof kDebugRoot + 16 + 2 * kMaxBuildIdSize + 8];
    int at = std::snprintf(path, sizeof path, "%s/.build-id/%02x/", kDebugRoot, m.buildId[0]);
    for (std::size_t i = 1; i < m.buildIdLength; ++i)
        at += std::snprintf(path + at, sizeof path - static_cast<std::size_t>(at), "%02x",
                            m.buildId[i]);
    std::snprintf(path + at, sizeof path - static_cast<std::size_t>(at), ".debug");
    return TryDebugFile(path, m, true);
}

// The debuglink's file beside the module, in its .debug folder, or under the system's debug
// folder with the module's folder below it.
int FindByDebuglink(const LoadedModule& m, const char* file, const char* link) {
    char dir[kModulePathSize];
    if (file == nullptr || std::strchr(link, '/') != nullptr || !FolderOf(file, dir, sizeof dir))
        return -1;
    const char* const forms[] = {"%s%s", "%s.debug/%s", kDebugRoot};
    char path[sizeof kDebugRoot + 2 * kModulePathSize + 16];
    for (const char* form : forms) {
        const int n = form == kDebugRoot
                          ? std::snprintf(path, sizeof path, "%s%s%s", kDebugRoot, dir, link)
                          : std::snprintf(path, sizeof path, form, dir, link);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof path || std::strcmp(path, file) == 0)
            continue;
        const int fd = TryDebugFile(path, m, true);
        if (fd >= 0) return fd;
    }
    return -1;
}

// A dwz file of shared debug information: named by an absolute path, taken from the system's
// debug folder only.
int FindAltFile(const LoadedModule& m, const char* link) {
    const std::size_t root = sizeof kDebugRoot - 1;
    if (std::strncmp(link, kDebugRoot, root) != 0 || link[root] != '/' ||
        std::strstr(link, "/../") != nullptr)
        return -1;
    return TryDebugFile(link, m, false);
}

int FindDebuginfo(Dwfl_Module*, void**, const char*, Dwarf_Addr base, const char* file,
                  const char* link, GElf_Word crc, char**) {
    const LoadedModule* m = g_session.current;
    if (m == nullptr || base != m->low) return -1;
    // libdw asks for a dwz file with the debug link's name and no checksum, once the module's
    // own debug information is known.
    if (link != nullptr && crc == 0 && link[0] == '/') return FindAltFile(*m, link);
    const int fd = FindByBuildId(*m);
    if (fd >= 0 || link == nullptr) return fd;
    return FindByDebuglink(*m, file, link);
}

const Dwfl_Callbacks kCallbacks = {&FindElf, &FindDebuginfo, nullptr, nullptr};

// ---- A module's functions, sorted --------------------------------------------------------------
// libdw looks a symbol up by a walk over the whole symbol table, every time (thousands of
// entries for a C library): each module gets its functions sorted once, in the module's slot
// for our own data, and is searched by halves from then on. The names point into the module's
// symbol table, which the session keeps mapped.

struct FunctionSymbol {
    GElf_Addr start;
    GElf_Addr end;  // start when the table gives no size
    const char* name;
    bool local;  // of several names at one address, a global one is the name callers use
};

struct FunctionIndex {
    std::size_t count;
    FunctionSymbol symbols[1];
};

bool IsFunction(const GElf_Sym& sym) {
    const int type = GELF_ST_TYPE(sym.st_info);
    return (type == STT_FUNC || type == STT_GNU_IFUNC) && sym.st_shndx != SHN_UNDEF;
}

FunctionIndex* BuildIndex(Dwfl_Module* mod) {
    const DwApi& api = g_session.api;
    const int n = api.getSymtab(mod);
    const std::size_t room = n > 1 ? static_cast<std::size_t>(n) : 1;
    auto* index = static_cast<FunctionIndex*>(
        std::malloc(sizeof(FunctionIndex) + (room - 1) * sizeof(FunctionSymbol)));
    if (index == nullptr) return nullptr;
    index->count = 0;
    for (int i = 1; i < n; ++i) {
        GElf_Sym sym;
        GElf_Addr address = 0;
        const char* name = api.getSymInfo(mod, i, &sym, &address, nullptr, nullptr, nullptr);
        if (name == nullptr || name[0] == '\0' || !IsFunction(sym) || address == 0) continue;
        index->symbols[index->count++] = FunctionSymbol{address, address + sym.st_size, name,
                                                        GELF_ST_BIND(sym.st_info) == STB_LOCAL};
    }
    std::sort(index->symbols, index->symbols + index->count,
              [](const FunctionSymbol& a, const FunctionSymbol& b) {
                  if (a.start != b.start) return a.start < b.start;
                  if (a.end != b.end) return a.end > b.end;
                  return !a.local && b.local;
              });
    return index;
}

// The function whose code holds address: the last one starting at or below it, when its size
// covers it, or, without a size, when the next function starts above it.
const char* FunctionAt(const FunctionIndex& index, GElf_Addr address) {
    const FunctionSymbol* begin = index.symbols;
    const FunctionSymbol* end = index.symbols + index.count;
    const FunctionSymbol* after = std::upper_bound(
        begin, end, address, [](GElf_Addr a, const FunctionSymbol& s) { return a < s.start; });
    if (after == begin) return nullptr;
    // The first of the names at the same start, which the sort put in front.
    const FunctionSymbol* first = after - 1;
    while (first > begin && first[-1].start == first->start) --first;
    const FunctionSymbol& s = *first;
    if (s.end > s.start) return address < s.end ? s.name : nullptr;
    return after != end || s.start == address ? s.name : nullptr;
}

// ---- A module's compilation units, sorted -------------------------------------------------------
// libdw finds the unit of an address through .debug_aranges, which clang does not write: where
// that finds nothing, the units' own address ranges, read once and sorted, find it.

struct UnitRange {
    GElf_Addr start;
    GElf_Addr end;
    Dwarf_Off die;  // the unit's DIE
};

struct UnitIndex {
    std::size_t count;
    UnitRange ranges[1];
};

// What the session keeps of a module, in the module's slot for our data.
struct ModuleData {
    FunctionIndex* functions;
    UnitIndex* units;
    bool unitsRead;
};

bool AddRange(UnitIndex** index, std::size_t* room, const UnitRange& range) {
    if ((*index)->count == *room) {
        const std::size_t more = *room * 2;
        void* grown = std::realloc(*index, sizeof(UnitIndex) + (more - 1) * sizeof(UnitRange));
        if (grown == nullptr) return false;
        *index = static_cast<UnitIndex*>(grown);
        *room = more;
    }
    (*index)->ranges[(*index)->count++] = range;
    return true;
}

UnitIndex* BuildUnits(Dwfl_Module* mod) {
    const DwApi& api = g_session.api;
    Dwarf_Addr bias = 0;
    Dwarf* dw = api.getDwarf(mod, &bias);
    std::size_t room = 64;
    auto* index =
        static_cast<UnitIndex*>(std::malloc(sizeof(UnitIndex) + (room - 1) * sizeof(UnitRange)));
    if (dw == nullptr || index == nullptr) {
        std::free(index);
        return nullptr;
    }
    index->count = 0;
    Dwarf_Off next = 0;
    std::size_t header = 0;
    for (Dwarf_Off at = 0; api.nextCu(dw, at, &next, &header, nullptr, nullptr, nullptr) == 0;
         at = next) {
        Dwarf_Die die;
        if (api.offDie(dw, at + header, &die) == nullptr) continue;
        Dwarf_Addr base = 0, start = 0, end = 0;
        for (ptrdiff_t it = 0; (it = api.ranges(&die, it, &base, &start, &end)) > 0;)
            if (end > start &&
                !AddRange(&index, &room, UnitRange{start + bias, end + bias, at + header}))
                break;
    }
    std::sort(index->ranges, index->ranges + index->count,
              [](const UnitRange& a, const UnitRange& b) { return a.start < b.start; });
    return index;
}

// The source line of address from the unit whose ranges hold it.
bool LineFromUnits(Dwfl_Module* mod, const UnitIndex& units, GElf_Addr address, FrameInfo* info) {
    const DwApi& api = g_session.api;
    const UnitRange* end = units.ranges + units.count;
    const UnitRange* after = std::upper_bound(
        units.ranges, end, address, [](GElf_Addr a, const UnitRange& r) { return a < r.start; });
    if (after == units.ranges || address >= after[-1].end) return false;
    Dwarf_Addr bias = 0;
    Dwarf* dw = api.getDwarf(mod, &bias);
    Dwarf_Die die;
    if (dw == nullptr || api.offDie(dw, after[-1].die, &die) == nullptr) return false;
    Dwarf_Line* line = api.getSrcDie(&die, address - bias);
    int number = 0;
    const char* file = line != nullptr ? api.lineSrc(line, nullptr, nullptr) : nullptr;
    if (file == nullptr || api.lineNo(line, &number) != 0 || number <= 0) return false;
    CopyCutTail(file, info->file, sizeof info->file);  // its end: its name
    info->line = number;
    return true;
}

// The module's data, its functions sorted at its first use; null without memory.
ModuleData* DataOf(Dwfl_Module* mod) {
    void** slot = nullptr;
    g_session.api.moduleInfo(mod, &slot, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (slot == nullptr) return nullptr;
    if (*slot == nullptr) {
        auto* data = static_cast<ModuleData*>(std::calloc(1, sizeof(ModuleData)));
        if (data == nullptr) return nullptr;
        data->functions = BuildIndex(mod);
        *slot = data;
    }
    return static_cast<ModuleData*>(*slot);
}

int FreeData(Dwfl_Module*, void** slot, const char*, Dwarf_Addr, void*) {
    if (auto* data = static_cast<ModuleData*>(*slot)) {
        std::free(data->functions);
        std::free(data->units);
        std::free(data);
    }
    *slot = nullptr;
    return DWARF_CB_OK;
}

// The source file and line of address: by libdw's own lookup, else by the units' ranges.
void SourceLine(Dwfl_Module* mod, ModuleData* data, GElf_Addr address, FrameInfo* info) {
    const DwApi& api = g_session.api;
    if (Dwfl_Line* line = api.getSrc(mod, address)) {
        int number = 0;
        const char* file = api.lineInfo(line, nullptr, &number, nullptr, nullptr, nullptr);
        if (file != nullptr && number > 0) {
            CopyCutTail(file, info->file, sizeof info->file);  // its end: its name
            info->line = number;
            return;
        }
    }
    if (data == nullptr) return;
    if (!data->unitsRead) {
        data->unitsRead = true;
        data->units = BuildUnits(mod);
    }
    if (data->units != nullptr) LineFromUnits(mod, *data->units, address, info);
}

// ---- The session -------------------------------------------------------------------------------

// Ends the session, unless a descriptor it would close is no longer ours: then it is left as
// it is, for good.
void EndSession() {
    Session& s = g_session;
    bool ours = true;
    for (int i = 0; i < s.keptCount; ++i) ours = ours && StillOurs(s.kept[i]);
    if (ours && s.dwfl != nullptr) {
        s.api.getModules(s.dwfl, &FreeData, nullptr, 0);
        s.api.end(s.dwfl);
    }
    s.dwfl = nullptr;
    s.keptCount = 0;
}

bool SessionFor(unsigned long long unloads) {
    Session& s = g_session;
    if (s.dwfl != nullptr && s.unloads != unloads) EndSession();
    if (s.dwfl == nullptr) {
        s.dwfl = s.api.begin(&kCallbacks);
        s.unloads = unloads;
    }
    return s.dwfl != nullptr;
}

Dwfl_Module* ModuleOf(const LoadedModule& m, std::uintptr_t address) {
    const Session& s = g_session;
    Dwfl_Module* mod = s.api.addrModule(s.dwfl, address);
    if (mod == nullptr) {
        s.api.reportBeginAdd(s.dwfl);
        mod = s.api.reportModule(s.dwfl, m.path, m.low, m.high);
        s.api.reportEnd(s.dwfl, nullptr, nullptr);
        if (mod == nullptr) return nullptr;
    }
    Dwarf_Addr start = 0;
    s.api.moduleInfo(mod, nullptr, &start, nullptr, nullptr, nullptr, nullptr, nullptr);
    return start == m.low ? mod : nullptr;
}

}  // namespace

bool DwarfDescribe(const LoadedModule& m, unsigned long long unloads, std::uintptr_t address,
                   FrameInfo* info) {
    if (!Loaded() || m.pathCut || !SessionFor(unloads)) return false;
    Session& s = g_session;
    // A return address: the call is the instruction before it.
    const std::uintptr_t call = address - 1;
    s.current = &m;
    Dwfl_Module* mod = ModuleOf(m, call);
    if (mod != nullptr) {
        ModuleData* data = DataOf(mod);
        const char* name = data != nullptr && data->functions != nullptr
                               ? FunctionAt(*data->functions, call)
                               : nullptr;
        if (name != nullptr) CopyDemangled(name, info->function, sizeof info->function);
        SourceLine(mod, data, call, info);
    }
    s.current = nullptr;
    return true;
}

void DwarfEnd() { EndSession(); }

void DwarfAbandon() {
    g_session.dwfl = nullptr;
    g_session.keptCount = 0;
    g_session.current = nullptr;
}

#endif  // QD_WITH_LIBDW

}  // namespace posix
}  // namespace platform
}  // namespace qd
