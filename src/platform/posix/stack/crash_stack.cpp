// A crash's call stack: the unwinder's walk from inside the signal handler, kept from the frame
// that failed on, and each frame described from the loaded modules' own memory. The loader's
// lock-free lookup (_dl_find_object) finds a frame's module, its ELF header and program headers
// give the build id, and its dynamic symbol table the name of an exported function: no lock,
// no file and no allocation, since the crashing thread may hold the loader's lock or the heap's.
#include "platform/posix/stack/crash_stack.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <unwind.h>

#include <cstdint>
#include <cstring>

#include "formats/cut_text.h"
#include "platform/posix/crash/recorder.h"
#include "platform/posix/stack/loaded_modules.h"

#if defined(DLFO_STRUCT_HAS_EH_DBASE)
#define QD_HAVE_DL_FIND_OBJECT 1
#endif

namespace qd {
namespace platform {
namespace posix {

namespace {

char g_programPath[kModulePathSize];

void* AsPointer(std::uintptr_t address) {
    void* pointer = nullptr;
    std::memcpy(&pointer, &address, sizeof pointer);
    return pointer;
}

// ---- Capture ---------------------------------------------------------------------------------

struct CrashWalk {
    CallStack* stack;
    std::uintptr_t pc;
    bool found;  // the frame that failed was met: the frames from it on are kept
};

_Unwind_Reason_Code OnCrashFrame(_Unwind_Context* context, void* data) {
    auto* w = static_cast<CrashWalk*>(data);
    int beforeInstruction = 0;
    const std::uintptr_t ip = _Unwind_GetIPInfo(context, &beforeInstruction);
    if (!w->found) {
        // The handler's own frames and the signal's trampoline come first.
        if (ip != w->pc || beforeInstruction == 0) return _URC_NO_REASON;
        w->found = true;
    } else if (ip == 0) {
        return _URC_END_OF_STACK;
    }
    w->stack->frames[w->stack->count++] = AsPointer(ip);
    return w->stack->count == kMaxStackFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

struct Registers {
    std::uintptr_t pc;
    std::uintptr_t sp;
    std::uintptr_t link;  // the return address a call left in a register, where one does
};

Registers RegistersOf(const void* signalContext) {
    Registers r{0, 0, 0};
    const auto* uc = static_cast<const ucontext_t*>(signalContext);
#if defined(__x86_64__)
    r.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    r.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
#elif defined(__i386__)
    r.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
    r.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_ESP]);
#elif defined(__aarch64__)
    r.pc = static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
    r.sp = static_cast<std::uintptr_t>(uc->uc_mcontext.sp);
    r.link = static_cast<std::uintptr_t>(uc->uc_mcontext.regs[30]);
#else
    (void)uc;
#endif
    return r;
}

bool InSomeModule(std::uintptr_t address) {
#ifdef QD_HAVE_DL_FIND_OBJECT
    struct dl_find_object found;
    return _dl_find_object(AsPointer(address), &found) == 0;
#else
    return address != 0;
#endif
}

// The caller of code that failed outside every module: its return address, which the call left
// at the top of the stack (x86) or in the link register.
std::uintptr_t CallerOfStrayCode(const Registers& r) {
#if defined(__x86_64__) || defined(__i386__)
    if (r.sp == 0) return 0;
    std::uintptr_t ret = 0;
    std::memcpy(&ret, AsPointer(r.sp), sizeof ret);  // the handler guards this read
    return ret;
#else
    return r.link;
#endif
}

// ---- Description -----------------------------------------------------------------------------

#ifdef QD_HAVE_DL_FIND_OBJECT

template <typename T>
const T* At(std::uintptr_t address) {
    return static_cast<const T*>(AsPointer(address));
}

// The program headers of a module, from its ELF header at the start of its mapping.
bool ProgramHeaders(std::uintptr_t mapStart, const ElfW(Phdr) * *headers, int* count) {
    const auto* ehdr = At<ElfW(Ehdr)>(mapStart);
    if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0 ||
        ehdr->e_phentsize != sizeof(ElfW(Phdr)) || ehdr->e_phoff == 0 ||
        ehdr->e_phoff + ehdr->e_phnum * sizeof(ElfW(Phdr)) > 4096)
        return false;
    *headers = At<ElfW(Phdr)>(mapStart + ehdr->e_phoff);
    *count = ehdr->e_phnum;
    return true;
}

struct DynamicTables {
    const ElfW(Sym) * symbols;
    const char* strings;
    std::size_t stringsSize;
    std::size_t symbolCount;
};

// A dynamic entry's address: relocated in place by the loader on most systems, an offset from
// the module's start where it is not (a vDSO, some architectures).
std::uintptr_t DynamicAddress(const link_map* map, ElfW(Addr) value) {
    return value < map->l_addr ? map->l_addr + value : value;
}

// The number of symbols a GNU hash table covers: past the last chain's end.
std::size_t GnuHashSymbols(const std::uint32_t* table) {
    const std::uint32_t buckets = table[0];
    const std::uint32_t offset = table[1];
    const std::uint32_t bloomWords = table[2];
    const auto* bucket = reinterpret_cast<const std::uint32_t*>(
        reinterpret_cast<const unsigned char*>(table + 4) + bloomWords * sizeof(ElfW(Addr)));
    const std::uint32_t* chain = bucket + buckets;
    std::uint32_t last = 0;
    for (std::uint32_t i = 0; i < buckets; ++i)
        if (bucket[i] > last) last = bucket[i];
    if (last < offset) return offset;
    while ((chain[last - offset] & 1u) == 0) ++last;
    return last + 1;
}

bool FindDynamicTables(const link_map* map, DynamicTables* t) {
    *t = DynamicTables{nullptr, nullptr, 0, 0};
    if (map->l_ld == nullptr) return false;
    for (const ElfW(Dyn)* d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        switch (d->d_tag) {
            case DT_SYMTAB: t->symbols = At<ElfW(Sym)>(DynamicAddress(map, d->d_un.d_ptr)); break;
            case DT_STRTAB: t->strings = At<char>(DynamicAddress(map, d->d_un.d_ptr)); break;
            case DT_STRSZ: t->stringsSize = d->d_un.d_val; break;
            case DT_HASH:
                t->symbolCount = At<std::uint32_t>(DynamicAddress(map, d->d_un.d_ptr))[1];
                break;
            case DT_GNU_HASH:
                if (t->symbolCount == 0)
                    t->symbolCount =
                        GnuHashSymbols(At<std::uint32_t>(DynamicAddress(map, d->d_un.d_ptr)));
                break;
            default: break;
        }
    }
    return t->symbols != nullptr && t->strings != nullptr && t->symbolCount > 0;
}

// The exported function that holds address, by the module's dynamic symbols; "" when none.
void DynamicName(const link_map* map, std::uintptr_t address, FrameInfo* info) {
    DynamicTables t;
    if (!FindDynamicTables(map, &t)) return;
    for (std::size_t i = 0; i < t.symbolCount; ++i) {
        const ElfW(Sym)& s = t.symbols[i];
        const int type = ELF64_ST_TYPE(s.st_info);
        if (s.st_shndx == SHN_UNDEF || s.st_size == 0 || s.st_name >= t.stringsSize ||
            (type != STT_FUNC && type != STT_GNU_IFUNC))
            continue;
        const std::uintptr_t start = map->l_addr + s.st_value;
        if (address < start || address - start >= s.st_size) continue;
        const char* name = t.strings + s.st_name;
        CopyCut(std::string_view(name, strnlen(name, t.stringsSize - s.st_name)), info->function,
                sizeof info->function);
        return;
    }
}

// One module's part of a frame: its path, offset, build id and the function's exported name.
void DescribeInModule(std::uintptr_t lookup, FrameInfo* info) {
    struct dl_find_object found;
    if (_dl_find_object(AsPointer(lookup), &found) != 0 || found.dlfo_link_map == nullptr) return;
    const link_map* map = found.dlfo_link_map;
    info->offset = info->address - map->l_addr;
    const char* name = map->l_name != nullptr ? map->l_name : "";
    CopyCut(name[0] != '\0' ? name : g_programPath, info->modulePath, sizeof info->modulePath);
    const ElfW(Phdr)* headers = nullptr;
    int count = 0;
    const auto mapStart = reinterpret_cast<std::uintptr_t>(found.dlfo_map_start);
    if (ProgramHeaders(mapStart, &headers, &count)) {
        static LoadedModule module;  // used by the one thread that records a crash
        module.buildIdLength = 0;
        ReadBuildIdInMemory(headers, count, map->l_addr, &module);
        static const char kHex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < module.buildIdLength; ++i) {
            info->buildId[2 * i] = kHex[module.buildId[i] >> 4];
            info->buildId[2 * i + 1] = kHex[module.buildId[i] & 15];
        }
        info->buildId[2 * module.buildIdLength] = '\0';
    }
    DynamicName(map, lookup, info);
}

#else

// Without the loader's lock-free lookup the module is not named: the frame keeps its address.
void DescribeInModule(std::uintptr_t, FrameInfo*) {}

#endif

// A frame of the workspace, off the handler's stack: one thread records a crash.
FrameInfo g_frame;
std::uintptr_t g_lookup;

// A module's memory read for one frame, in a guarded step: a module that is being unloaded, or
// whose tables are broken, leaves the frame with its address only.
void DescribeFrameStep(void*) { DescribeInModule(g_lookup, &g_frame); }

}  // namespace

namespace {

void ReadyOnce() {
    CallStack warm;
    CaptureStack(&warm);
    const ssize_t n = readlink("/proc/self/exe", g_programPath, sizeof g_programPath - 1);
    g_programPath[n > 0 ? n : 0] = '\0';
}

pthread_once_t g_readyOnce = PTHREAD_ONCE_INIT;

}  // namespace

// Once: a process in mode 0 initialises, and so starts the capture again, at every report.
void ReadyCrashStack() { pthread_once(&g_readyOnce, &ReadyOnce); }

void CaptureCrashStack(const void* signalContext, CallStack* stack, bool* exact) {
    const Registers r = RegistersOf(signalContext);
    stack->count = 0;
    *exact = true;
    CrashWalk walk{stack, r.pc, false};
    _Unwind_Backtrace(&OnCrashFrame, &walk);
    if (walk.found) return;
    stack->frames[stack->count++] = AsPointer(r.pc);
    if (InSomeModule(r.pc)) return;
    const std::uintptr_t caller = CallerOfStrayCode(r);
    if (caller != 0 && InSomeModule(caller)) stack->frames[stack->count++] = AsPointer(caller);
}

}  // namespace posix

void DescribeCrashStack(const CallStack& stack, bool exactPlace, FrameSink describe,
                        void* context) {
    const int count = stack.count < kMaxStackFrames ? stack.count : kMaxStackFrames;
    for (int i = 0; i < count; ++i) {
        FrameInfo& info = posix::g_frame;
        std::memset(&info, 0, sizeof info);
        info.address = reinterpret_cast<std::uintptr_t>(stack.frames[i]);
        info.offset = info.address;
        // A return address stands for the call before it, which may end its function.
        const bool exact = exactPlace && i == 0;
        posix::g_lookup = exact || info.address == 0 ? info.address : info.address - 1;
        if (!posix::GuardedStep(&posix::DescribeFrameStep, nullptr)) {
            std::memset(info.modulePath, 0, sizeof info.modulePath);
            std::memset(info.buildId, 0, sizeof info.buildId);
            std::memset(info.function, 0, sizeof info.function);
            info.offset = info.address;
        }
        describe(i, info, context);
    }
}

}  // namespace platform
}  // namespace qd
