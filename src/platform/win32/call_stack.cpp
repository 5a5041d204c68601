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

void DescribeFrame(void* address, FrameInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->address = reinterpret_cast<std::uintptr_t>(address);
    info->offset = info->address;
    // A return address: the call is the instruction before it.
    const auto* call = static_cast<const unsigned char*>(address) - 1;
    HMODULE module = ModuleOf(call);
    if (module == nullptr) return;
    info->offset = info->address - reinterpret_cast<std::uintptr_t>(module);
    const DWORD n = GetModuleFileNameA(module, info->modulePath, sizeof info->modulePath);
    if (n == 0 || n >= sizeof info->modulePath) info->modulePath[0] = '\0';
    DbgHelp& d = g_dbghelp;
    if (!d.tried) {
        d.tried = true;
        d.ready = LoadDbgHelp(&d);
    }
    if (!d.ready || info->modulePath[0] == '\0') return;
    const OptionsScope options(d);
    if (KnowModule(d, module, info->modulePath))
        Symbolize(d, reinterpret_cast<std::uintptr_t>(call), info);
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

}  // namespace platform
}  // namespace qd
