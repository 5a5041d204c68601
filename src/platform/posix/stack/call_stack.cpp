// The call stack on POSIX: captured by the unwinder of the C++ runtime (_Unwind_Backtrace,
// which reads the modules' unwind tables and so needs no frame pointers), described from the
// loader's list of modules and, where libdw is there, from the modules' symbol tables and
// DWARF; without libdw, and in privileged processes, the loader's own dynamic symbols
// (dladdr) name what they can. The description runs on a stack of the library's own
// (own_stack.h), whatever the size of the reporting thread's.
#include <dlfcn.h>
#include <pthread.h>
#include <unwind.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "formats/cut_text.h"
#include "platform/platform.h"
#include "platform/posix/fork_registry.h"
#include "platform/posix/locks/fork_safe_mutex.h"
#include "platform/posix/stack/dwarf_symbols.h"
#include "platform/posix/stack/loaded_modules.h"
#include "platform/posix/stack/own_stack.h"

namespace qd {
namespace platform {

namespace {

// ---- Capture ---------------------------------------------------------------------------------

struct OwnCode {
    std::uintptr_t low;
    std::uintptr_t high;
};

// The library's code, found once; an empty range when the loader does not know it (then no
// frame is left out, and the stack starts inside the library).
OwnCode FindOwnCode() {
    OwnCode own{0, 0};
    if (!posix::OwnCodeRange(&own.low, &own.high)) own = OwnCode{0, 0};
    return own;
}

struct Walk {
    CallStack* stack;
    OwnCode own;
    bool outside;  // a frame outside the library was met
};

// The address a return address stands for, as a pointer.
void* AsPointer(std::uintptr_t address) {
    void* pointer = nullptr;
    std::memcpy(&pointer, &address, sizeof pointer);
    return pointer;
}

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* data) {
    auto* w = static_cast<Walk*>(data);
    const std::uintptr_t ip = _Unwind_GetIP(context);
    if (ip == 0) return _URC_END_OF_STACK;
    if (!w->outside) {
        if (ip >= w->own.low && ip < w->own.high) return _URC_NO_REASON;
        w->outside = true;
    }
    w->stack->frames[w->stack->count++] = AsPointer(ip);
    return w->stack->count == kMaxStackFrames ? _URC_END_OF_STACK : _URC_NO_REASON;
}

// ---- Description -----------------------------------------------------------------------------

// Everything DescribeStack works in, kept off the caller's stack (a client thread's may be
// small) and used under the symbol lock only.
struct Workspace {
    std::uintptr_t addresses[kMaxStackFrames];
    int moduleOf[kMaxStackFrames];
    posix::LoadedModule modules[kMaxStackFrames];
    FrameInfo frame;
};
Workspace g_workspace;

// In the child of a fork made while another thread described a stack: what that thread was
// reading is left as it was, and the child starts afresh. The fork registry renews the lock and
// runs this there (fork_safe_mutex.h).
void AbandonSymbols() { posix::DwarfAbandon(); }

posix::ForkSafeMutex g_symbolLock;
pthread_once_t g_symbolLockOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> g_symbolLockReady{false};

void CreateSymbolLock() {
    g_symbolLock.Init(&AbandonSymbols);
    g_symbolLockReady.store(true, std::memory_order_release);
}

class SymbolScope {
public:
    SymbolScope() : cancel_(ThreadCancelDisable()) {
        pthread_once(&g_symbolLockOnce, CreateSymbolLock);
        g_symbolLock.Lock();
    }
    ~SymbolScope() {
        g_symbolLock.UnlockHeld();
        ThreadCancelRestore(cancel_);
    }
    SymbolScope(const SymbolScope&) = delete;
    SymbolScope& operator=(const SymbolScope&) = delete;

private:
    int cancel_;  // files are read under the lock: no cancellation meanwhile
};

void PutHex(const unsigned char* bytes, std::size_t n, char* out) {
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        out[2 * i] = kHex[bytes[i] >> 4];
        out[2 * i + 1] = kHex[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

// The name the loader's dynamic symbols give the code before a return address, if any.
void DynamicSymbolName(std::uintptr_t address, FrameInfo* info) {
    Dl_info found;
    if (dladdr(AsPointer(address - 1), &found) != 0 && found.dli_sname != nullptr)
        posix::CopyDemangled(found.dli_sname, info->function, sizeof info->function);
}

void DescribeFrame(std::uintptr_t address, const posix::LoadedModule* m, unsigned long long unloads,
                   bool symbolFiles, FrameInfo* info) {
    std::memset(info, 0, sizeof *info);
    info->address = address;
    info->offset = address;
    if (m == nullptr) return;
    info->offset = address - m->bias;
    CopyCut(m->path, info->modulePath, sizeof info->modulePath);
    PutHex(m->buildId, m->buildIdLength, info->buildId);
    if (symbolFiles) posix::DwarfDescribe(*m, unloads, address, info);
    if (info->function[0] == '\0') DynamicSymbolName(address, info);
}

// One description: the stack, where each frame goes, and whether the modules' files are read.
struct Description {
    const CallStack* stack;
    FrameSink describe;
    void* context;
    bool symbolFiles;
};

void DescribeAll(void* data) {
    const Description& d = *static_cast<const Description*>(data);
    Workspace& w = g_workspace;
    const int count = d.stack->count < kMaxStackFrames ? d.stack->count : kMaxStackFrames;
    for (int i = 0; i < count; ++i)
        w.addresses[i] = reinterpret_cast<std::uintptr_t>(d.stack->frames[i]);
    unsigned long long unloads = 0;
    posix::FindModules(w.addresses, count, w.modules, kMaxStackFrames, w.moduleOf, &unloads);
    for (int i = 0; i < count; ++i) {
        const posix::LoadedModule* m = w.moduleOf[i] >= 0 ? &w.modules[w.moduleOf[i]] : nullptr;
        DescribeFrame(w.addresses[i], m, unloads, d.symbolFiles, &w.frame);
        d.describe(i, w.frame, d.context);
    }
}

// Unloading the library (dlclose) ends the symbol session, whose debug files it holds open,
// and gives its stack back. exit() runs this too, while other threads may still report: it
// waits a second at most for a description under way, and a description after it starts both
// again.
__attribute__((destructor)) void ReleaseSymbolsAtUnload() {
    if (!g_symbolLockReady.load(std::memory_order_acquire)) return;
    struct timespec deadline;
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    if (!g_symbolLock.LockUntil(deadline)) return;
    posix::DwarfEnd();
    posix::ReleaseOwnStack();
    g_symbolLock.UnlockHeld();
}

}  // namespace

void CaptureStack(CallStack* stack) {
    static const OwnCode own = FindOwnCode();
    stack->count = 0;
    Walk walk{stack, own, false};
    // The unwinder finds each frame's module by the loader's walk, whose lock a child forked
    // meanwhile would find taken for good (loaded_modules.cpp): fork() waits for the capture.
    const posix::NoForkScope noFork;
    _Unwind_Backtrace(&OnFrame, &walk);
}

// describe runs on the library's stack too, one call per frame as the frame is described.
// Without that stack (no memory for its mapping) the description stays on the caller's, whose
// size nobody knows: by the loader's dynamic symbols only, which take little of it.
void DescribeStack(const CallStack& stack, FrameSink describe, void* context) {
    const SymbolScope lock;
    Description d{&stack, describe, context, true};
    if (posix::RunOnOwnStack(&DescribeAll, &d)) return;
    d.symbolFiles = false;
    DescribeAll(&d);
}

}  // namespace platform
}  // namespace qd
