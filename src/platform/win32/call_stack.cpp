// The call stack on Win32: captured by RtlCaptureStackBackTrace, described by the module
// lists of the loader and, where it finds them, by DbgHelp's symbols (a program database of the
// platform compiler, a module's exports). DbgHelp is a system DLL loaded from the system folder
// at the first stack described, so the library imports nothing new; it is not thread-safe, and
// every use of it here is made under one lock.
//
// On 32-bit x86, RtlCaptureStackBackTrace follows the chain of frame pointers. The library is
// built with frame pointers, so the walk always reaches the client's frame that reported, and
// that first frame is always right. Beyond it the chain is the client's: code built without
// frame pointers (mingw's -O2 default) leaves out frames whose functions keep none, and where
// such a function uses EBP for data the walk ends early or, rarely, goes astray.
#include <windows.h>
// dbghelp.h needs windows.h first.
#include <dbghelp.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats/cut_text.h"
#include "formats/function_name.h"
#include "platform/platform.h"
#include "platform/win32/crash_stack.h"

namespace qd {
namespace platform {

namespace {

constexpr ULONG kRawFrames = 62;  // the most that every version of Windows captures at once
constexpr int kMaxSymbolModules = 64;

struct Range {
    std::uintptr_t low;
    std::uintptr_t high;
};

const IMAGE_NT_HEADERS* Headers(HMODULE module) {
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
}

// The module holding address, without taking a reference to it.
HMODULE ModuleOf(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCSTR>(address), &module))
        return nullptr;
    return module;
}

Range OwnRange() {
    HMODULE self = ModuleOf(reinterpret_cast<const void*>(&OwnRange));
    if (self == nullptr) return Range{0, 0};
    const auto low = reinterpret_cast<std::uintptr_t>(self);
    return Range{low, low + Headers(self)->OptionalHeader.SizeOfImage};
}

// ---- DbgHelp -------------------------------------------------------------------------------

struct LoadedSymbols {
    DWORD64 base;
    DWORD size;
    DWORD stamp;  // the image's link time: a module loaded again at the same base differs
};

struct DbgHelp {
    bool tried;
    bool ready;
    HANDLE session;  // our own handle of this process: a client's DbgHelp session is another
    decltype(&SymInitialize) initialize;
    decltype(&SymGetOptions) getOptions;
    decltype(&SymSetOptions) setOptions;
    decltype(&SymLoadModuleEx) loadModule;
    decltype(&SymUnloadModule64) unloadModule;
    decltype(&SymFromAddr) fromAddr;
    decltype(&SymGetLineFromAddr64) lineFromAddr;
    // For a crash's walk; null where this DbgHelp lacks them.
    decltype(&StackWalk64) stackWalk;
    decltype(&SymFunctionTableAccess64) functionTableAccess;
    LoadedSymbols modules[kMaxSymbolModules];
    int moduleCount;
};

DbgHelp g_dbghelp;

// The lock of every DbgHelp call, made at the first stack described (by the runtime's
// thread-safe initialisation of a local static: no import newer than the DLL's others).
struct SymbolLock {
    SymbolLock() { InitializeCriticalSection(&section); }
    CRITICAL_SECTION section;
};

CRITICAL_SECTION* TheSymbolLock() {
    static SymbolLock lock;
    return &lock.section;
}

template <typename F>
bool Resolve(HMODULE dll, const char* name, F* entry) {
    *entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return *entry != nullptr;
}

// The folder of the executable, where a client's program databases usually lie: the only
// folder searched besides the path each image records. No symbol server, no environment.
void SearchPath(char* path, std::size_t size) {
    const DWORD n = GetModuleFileNameA(nullptr, path, static_cast<DWORD>(size));
    if (n == 0 || n >= size) {
        path[0] = '\0';
        return;
    }
    char* cut = std::strrchr(path, '\\');
    if (cut != nullptr) *cut = '\0';
}

bool LoadDbgHelp(DbgHelp* d) {
    // From the system folder by full path: never a dbghelp.dll planted beside the program.
    char dll[MAX_PATH + 16];
    const UINT n = GetSystemDirectoryA(dll, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    std::snprintf(dll + n, sizeof dll - n, "\\dbghelp.dll");
    HMODULE lib = LoadLibraryExA(dll, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (lib == nullptr) return false;
    if (!Resolve(lib, "SymInitialize", &d->initialize) ||
        !Resolve(lib, "SymGetOptions", &d->getOptions) ||
        !Resolve(lib, "SymSetOptions", &d->setOptions) ||
        !Resolve(lib, "SymLoadModuleEx", &d->loadModule) ||
        !Resolve(lib, "SymUnloadModule64", &d->unloadModule) ||
        !Resolve(lib, "SymFromAddr", &d->fromAddr) ||
        !Resolve(lib, "SymGetLineFromAddr64", &d->lineFromAddr))
        return false;
    if (!Resolve(lib, "StackWalk64", &d->stackWalk) ||
        !Resolve(lib, "SymFunctionTableAccess64", &d->functionTableAccess))
        d->stackWalk = nullptr;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, self, self, &d->session, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    char path[MAX_PATH];
    SearchPath(path, sizeof path);
    return d->initialize(d->session, path[0] != '\0' ? path : nullptr, FALSE) != FALSE;
}

// The options are the process's, shared with any DbgHelp use of the client: ours are set
// for our calls only.
constexpr DWORD kOptions = SYMOPT_UNDNAME | SYMOPT_DEFERRED_LOADS | SYMOPT_LOAD_LINES |
                           SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS | 0x1000 /* ignore
                           _NT_SYMBOL_PATH */
    ;

class OptionsScope {
public:
    explicit OptionsScope(const DbgHelp& d) : d_(d), saved_(d.getOptions()) {
        d.setOptions(kOptions);
    }
    ~OptionsScope() { d_.setOptions(saved_); }
    OptionsScope(const OptionsScope&) = delete;
    OptionsScope& operator=(const OptionsScope&) = delete;

private:
    const DbgHelp& d_;
    DWORD saved_;
};

// Makes DbgHelp know the module at base; false when it cannot.
bool KnowModule(DbgHelp& d, HMODULE module, const char* path) {
    const IMAGE_NT_HEADERS* nt = Headers(module);
    const LoadedSymbols wanted{reinterpret_cast<std::uintptr_t>(module),
                               nt->OptionalHeader.SizeOfImage, nt->FileHeader.TimeDateStamp};
    for (int i = 0; i < d.moduleCount; ++i) {
        LoadedSymbols& known = d.modules[i];
        if (known.base != wanted.base) continue;
        if (known.size == wanted.size && known.stamp == wanted.stamp) return true;
        d.unloadModule(d.session, known.base);  // another module at the same place now
        known = d.modules[--d.moduleCount];
        break;
    }
    if (d.moduleCount == kMaxSymbolModules) return false;
    // 0 with no error: DbgHelp knew the module already.
    SetLastError(ERROR_SUCCESS);
    const DWORD64 loaded =
        d.loadModule(d.session, nullptr, path, nullptr, wanted.base, wanted.size, nullptr, 0);
    if (loaded == 0 && GetLastError() != ERROR_SUCCESS) return false;
    d.modules[d.moduleCount++] = wanted;
    return true;
}

// The symbol buffer of SymFromAddr, with room for a long name; used under the lock.
union SymbolBuffer {
    SYMBOL_INFO info;
    char bytes[sizeof(SYMBOL_INFO) + 1024];
};
SymbolBuffer g_symbol;

void Symbolize(DbgHelp& d, DWORD64 call, FrameInfo* info) {
    SYMBOL_INFO& symbol = g_symbol.info;
    std::memset(&symbol, 0, sizeof symbol);
    symbol.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.MaxNameLen = sizeof g_symbol - sizeof(SYMBOL_INFO);
    DWORD64 displacement = 0;
    if (d.fromAddr(d.session, call, &displacement, &symbol) && symbol.NameLen > 0) {
        CopyFunctionName(symbol.Name, info->function, sizeof info->function);
    }
    IMAGEHLP_LINE64 line;
    std::memset(&line, 0, sizeof line);
    line.SizeOfStruct = sizeof line;
    DWORD column = 0;
    if (d.lineFromAddr(d.session, call, &column, &line) && line.FileName != nullptr &&
        line.LineNumber > 0) {
        CopyCutTail(line.FileName, info->file, sizeof info->file);  // its end: its name
        info->line = static_cast<int>(line.LineNumber);
    }
}

// DbgHelp, loaded at the first use. Called under the symbol lock.
DbgHelp* ReadyDbgHelp() {
    DbgHelp& d = g_dbghelp;
    if (!d.tried) {
        d.tried = true;
        d.ready = LoadDbgHelp(&d);
    }
    return d.ready ? &d : nullptr;
}

// The frame at address; the code it stands for is at lookup (the call before a return address,
// or the instruction itself where a crash came). Names only with symbols, when given.
void DescribeFrameAt(void* address, const unsigned char* lookup, DbgHelp* symbols,
                     FrameInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->address = reinterpret_cast<std::uintptr_t>(address);
    info->offset = info->address;
    HMODULE module = ModuleOf(lookup);
    if (module == nullptr) return;
    info->offset = info->address - reinterpret_cast<std::uintptr_t>(module);
    const DWORD n = GetModuleFileNameA(module, info->modulePath, sizeof info->modulePath);
    if (n == 0 || n >= sizeof info->modulePath) info->modulePath[0] = '\0';
    if (symbols == nullptr || info->modulePath[0] == '\0') return;
    const OptionsScope options(*symbols);
    if (KnowModule(*symbols, module, info->modulePath))
        Symbolize(*symbols, reinterpret_cast<std::uintptr_t>(lookup), info);
}

// A return address: the call is the instruction before it.
void DescribeFrame(void* address, FrameInfo* info) {
    DescribeFrameAt(address, static_cast<const unsigned char*>(address) - 1, ReadyDbgHelp(), info);
}

}  // namespace

void CaptureStack(CallStack* stack) {
    static const Range own = OwnRange();
    void* raw[kRawFrames];
    const USHORT captured = RtlCaptureStackBackTrace(0, kRawFrames, raw, nullptr);
    int first = 0;
    while (first < captured && reinterpret_cast<std::uintptr_t>(raw[first]) >= own.low &&
           reinterpret_cast<std::uintptr_t>(raw[first]) < own.high)
        ++first;
    stack->count = 0;
    // The walk may end on a null return address, the end of the chain of the first frame.
    for (int i = first; i < captured && raw[i] != nullptr && stack->count < kMaxStackFrames; ++i)
        stack->frames[stack->count++] = raw[i];
}

void DescribeStack(const CallStack& stack, FrameSink describe, void* context) {
    CRITICAL_SECTION* lock = TheSymbolLock();
    EnterCriticalSection(lock);
    static FrameInfo frame;  // off the caller's stack, used under the lock
    const int count = stack.count < kMaxStackFrames ? stack.count : kMaxStackFrames;
    for (int i = 0; i < count; ++i) {
        DescribeFrame(stack.frames[i], &frame);
        describe(i, frame, context);
    }
    LeaveCriticalSection(lock);
}

namespace {

// ---- A crash's walk by frame pointers ---------------------------------------------------------

// A pointer-sized word of this process's memory, or false where it cannot be read.
bool ReadWord(std::uintptr_t address, std::uintptr_t* word) {
    SIZE_T read = 0;
    return ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), word,
                             sizeof *word, &read) != FALSE &&
           read == sizeof *word;
}

void Push(CallStack* stack, std::uintptr_t address) {
    if (stack->count < kMaxStackFrames)
        stack->frames[stack->count++] = reinterpret_cast<void*>(address);
}

// The chain of frame pointers from the context, where DbgHelp cannot walk: each frame holds the
// one it was called from, higher on the stack, and the return address above it.
void WalkFramePointers(const CONTEXT& context, std::uintptr_t skipLow, std::uintptr_t skipHigh,
                       CallStack* stack) {
    const std::uintptr_t pc = context.Eip;
    std::uintptr_t frame = context.Ebp;
    const bool skipping = pc >= skipLow && pc < skipHigh;
    if (!skipping) Push(stack, pc);
    std::uintptr_t caller = 0;
    if (!skipping && ModuleOf(reinterpret_cast<const void*>(pc)) == nullptr &&
        ReadWord(context.Esp, &caller) &&
        ModuleOf(reinterpret_cast<const void*>(caller)) != nullptr)
        Push(stack, caller);
    for (int walked = 0; walked < 4096 && stack->count < kMaxStackFrames; ++walked) {
        std::uintptr_t next = 0;
        std::uintptr_t ret = 0;
        if (frame == 0 || !ReadWord(frame, &next) || !ReadWord(frame + sizeof frame, &ret) ||
            ret == 0)
            return;
        if (stack->count > 0 || ret < skipLow || ret >= skipHigh) Push(stack, ret);
        if (next <= frame) return;
        frame = next;
    }
}

// ---- A crash's walk by DbgHelp ---------------------------------------------------------------

// The DbgHelp of the walk under way, for its callback; used under the symbol lock.
DbgHelp* g_walking = nullptr;

// The base of the module that holds address, made known to DbgHelp so that it finds the
// module's unwind information (frame-pointer-omission records, call frame information).
DWORD64 CALLBACK WalkModuleBase(HANDLE, DWORD64 address) {
    HMODULE module = ModuleOf(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)));
    if (module == nullptr || g_walking == nullptr) return 0;
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(module, path, sizeof path);
    if (n == 0 || n >= sizeof path || !KnowModule(*g_walking, module, path)) return 0;
    return reinterpret_cast<std::uintptr_t>(module);
}

// Walks with StackWalk64, which reads the modules' unwind information and so also follows
// frames of code that keeps no frame pointer. False when it found nothing.
bool WalkWithDbgHelp(DbgHelp& d, const CONTEXT& context, std::uintptr_t skipLow,
                     std::uintptr_t skipHigh, CallStack* stack) {
    if (d.stackWalk == nullptr) return false;
    static CONTEXT registers;  // StackWalk64 changes it as it goes; used under the lock
    registers = context;
    STACKFRAME64 frame;
    std::memset(&frame, 0, sizeof frame);
    frame.AddrPC.Offset = context.Eip;
    frame.AddrFrame.Offset = context.Ebp;
    frame.AddrStack.Offset = context.Esp;
    frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
    const OptionsScope options(d);
    g_walking = &d;
    for (int walked = 0; walked < 4096 && stack->count < kMaxStackFrames; ++walked) {
        if (!d.stackWalk(IMAGE_FILE_MACHINE_I386, d.session, GetCurrentThread(), &frame, &registers,
                         nullptr, d.functionTableAccess, &WalkModuleBase, nullptr) ||
            frame.AddrPC.Offset == 0)
            break;
        const auto pc = static_cast<std::uintptr_t>(frame.AddrPC.Offset);
        if (stack->count > 0 || pc < skipLow || pc >= skipHigh) Push(stack, pc);
    }
    g_walking = nullptr;
    return stack->count > 0;
}

// The frames of a walk that are worth keeping: up to the first one (after the first) in no
// module, which is no return address but a walk gone astray; and a second frame that repeats the
// first is a walker's that did not move.
void KeepModuleFrames(CallStack* stack) {
    int kept = stack->count > 0 ? 1 : 0;
    for (int i = 1; i < stack->count; ++i) {
        const void* at = stack->frames[i];
        if (ModuleOf(at) == nullptr || (i == 1 && at == stack->frames[0])) break;
        kept = i + 1;
    }
    stack->count = kept;
}

}  // namespace

// Both walks, where DbgHelp can be had (the crashed thread may hold the symbol lock), and the one
// that follows more frames through the modules: DbgHelp reads the unwind information of code
// without frame pointers (a mingw leaf function, whose caller the chain of frame pointers
// leaves out), and the chain stays right where DbgHelp reads a module's records wrongly (wine's
// reading of a program database's frame data).
void win32::CaptureStackFromContext(const CONTEXT& context, std::uintptr_t skipLow,
                                    std::uintptr_t skipHigh, CallStack* stack) {
    static CallStack byDbgHelp;  // used by the one watcher
    byDbgHelp.count = 0;
    CRITICAL_SECTION* lock = TheSymbolLock();
    if (TryEnterCriticalSection(lock)) {
        if (DbgHelp* d = ReadyDbgHelp())
            WalkWithDbgHelp(*d, context, skipLow, skipHigh, &byDbgHelp);
        LeaveCriticalSection(lock);
    }
    stack->count = 0;
    WalkFramePointers(context, skipLow, skipHigh, stack);
    KeepModuleFrames(stack);
    KeepModuleFrames(&byDbgHelp);
    if (byDbgHelp.count >= stack->count) *stack = byDbgHelp;
}

void win32::ReadyCrashSymbols() {
    CRITICAL_SECTION* lock = TheSymbolLock();
    EnterCriticalSection(lock);
    ReadyDbgHelp();
    LeaveCriticalSection(lock);
}

// The watcher thread describes a crash's stack while the crashed thread waits for it. The
// crashed thread may hold the symbol lock (it crashed inside DbgHelp): then the frames keep their
// modules and offsets, without names.
void DescribeCrashStack(const CallStack& stack, bool exactPlace, FrameSink describe,
                        void* context) {
    CRITICAL_SECTION* lock = TheSymbolLock();
    const bool locked = TryEnterCriticalSection(lock) != FALSE;
    static FrameInfo frame;  // used by the one watcher
    const int count = stack.count < kMaxStackFrames ? stack.count : kMaxStackFrames;
    for (int i = 0; i < count; ++i) {
        auto* at = static_cast<const unsigned char*>(stack.frames[i]);
        const bool exact = (exactPlace && i == 0) || at == nullptr;
        DescribeFrameAt(stack.frames[i], exact ? at : at - 1, locked ? ReadyDbgHelp() : nullptr,
                        &frame);
        describe(i, frame, context);
    }
    if (locked) LeaveCriticalSection(lock);
}

}  // namespace platform
}  // namespace qd
