// GetTickCount64 for QDDebugApi.dll alone, so that the DLL loads on Windows XP, whose kernel32
// has no such export. The thread library that the DLL links statically (winpthread, beneath the
// C++ runtime's locks) times its waits with GetTickCount64 and imports it: this file defines that
// import, the pointer through which its calls go, so the linker takes it instead of kernel32's.
// The pointer leads first to a resolver, which looks the system's own function up by name once:
// on Vista and later every call then goes to it, and on XP to the 32-bit count widened, its wraps
// counted (tick_count.h).
#include <windows.h>

#include "platform/win32/tick_count.h"

namespace {
// The last wide count handed out on XP, changed only by a compare-and-swap of all its 8 bytes.
alignas(8) unsigned long long g_lastTicks = 0;
}  // namespace

// The wide count after the last one handed out. The 32-bit count is read after the last wide one,
// so that it is never older than that; a thread that loses the swap to another reads both again.
unsigned long long __stdcall qd::platform::win32::WidenedTickCount() {
    unsigned long long last = __atomic_load_n(&g_lastTicks, __ATOMIC_ACQUIRE);
    for (;;) {
        const unsigned long long wide = WidenTickCount(last, GetTickCount());
        if (wide == last) return wide;
        if (__atomic_compare_exchange_n(&g_lastTicks, &last, wide, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE))
            return wide;
    }
}

namespace {
using TickCount64 = ULONGLONG(WINAPI*)();
ULONGLONG WINAPI ResolveTickCount64();

}  // namespace

// The import's own name, which the thread library's calls go through: a pointer to the function.
extern "C" {
extern TickCount64 g_tickCount64Import __asm__("__imp__GetTickCount64@0");
TickCount64 g_tickCount64Import = &ResolveTickCount64;
}

namespace {

// The system's GetTickCount64 where kernel32 has it, the widened count where not. Threads that
// race here all find the same and store the same.
ULONGLONG WINAPI ResolveTickCount64() {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    FARPROC own = kernel32 != nullptr ? GetProcAddress(kernel32, "GetTickCount64") : nullptr;
    const TickCount64 chosen = own != nullptr
                                   ? reinterpret_cast<TickCount64>(reinterpret_cast<void*>(own))
                                   : &qd::platform::win32::WidenedTickCount;
    __atomic_store_n(&g_tickCount64Import, chosen, __ATOMIC_RELEASE);
    return chosen();
}

}  // namespace
