// The stand-in for GetTickCount64 that lets QDDebugApi.dll load on Windows XP (tick_count.cpp,
// linked into this test as into the DLL): the widening of the 32-bit count across its wraps, and
// the stand-in itself under a timed wait of the statically linked thread library, which calls it.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/win32/tick_count.h"

namespace {

using qd::platform::win32::WidenTickCount;

TEST(Win32TickCount, TheWidenedCountCountsEveryWrapOnce) {
    struct Case {
        unsigned long long last;
        unsigned long now;
        unsigned long long wide;
    } const cases[] = {
        {0, 0, 0},
        {0, 1234, 1234},
        {1234, 1234, 1234},                              // no time passed
        {0xfffffff0ull, 0xfffffffful, 0xffffffffull},    // just before the wrap
        {0xfffffff0ull, 0x10ul, 0x100000010ull},         // wrapped
        {0x100000010ull, 0x20ul, 0x100000020ull},        // after the wrap, not again
        {0x3fffffff0ull, 0x5ul, 0x400000005ull},         // the fourth wrap
        {0x200000000ull, 0xfffffffful, 0x2ffffffffull},  // a whole wrap's time, not more
    };
    for (const Case& c : cases)
        EXPECT_EQ(WidenTickCount(c.last, c.now), c.wide) << std::hex << c.last << " " << c.now;
}

// On XP the stand-in widens the system's 32-bit count: its low half is that count, and it never
// goes back.
TEST(Win32TickCount, TheWidenedCountFollowsTheSystemsCount) {
    unsigned long long last = qd::platform::win32::WidenedTickCount();
    for (int call = 0; call < 50; ++call) {
        const DWORD before = GetTickCount();
        const unsigned long long wide = qd::platform::win32::WidenedTickCount();
        const DWORD after = GetTickCount();
        EXPECT_GE(wide, last);
        EXPECT_LE(before, static_cast<DWORD>(wide));
        EXPECT_LE(static_cast<DWORD>(wide), after);
        last = wide;
        Sleep(1);
    }
}

using TickCount64 = ULONGLONG(WINAPI*)();

// The system's own GetTickCount64, by name, not through the import the stand-in defines.
TickCount64 SystemTickCount64() {
    FARPROC own = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetTickCount64");
    return reinterpret_cast<TickCount64>(reinterpret_cast<void*>(own));
}

// Where the system has a GetTickCount64 (wine has), calls through the import give its count.
TEST(Win32TickCount, TheImportGivesTheSystemsOwnCountWhereThereIsOne) {
    const TickCount64 system = SystemTickCount64();
    ASSERT_NE(system, nullptr);
    for (int call = 0; call < 3; ++call) {  // the first resolves, the others go straight to it
        const ULONGLONG before = system();
        const ULONGLONG count = GetTickCount64();
        const ULONGLONG after = system();
        EXPECT_LE(before, count);
        EXPECT_LE(count, after);
    }
}

// A timed wait of the thread library (std::timed_mutex on winpthread) measures its time with the
// stand-in: it ends when its time is up, neither at once nor never.
TEST(Win32TickCount, TheThreadLibrarysTimedWaitsEndInTheirTime) {
    std::timed_mutex mutex;
    mutex.lock();
    const TickCount64 system = SystemTickCount64();
    ASSERT_NE(system, nullptr);
    bool got = true;
    ULONGLONG waited = 0;
    std::thread waiter([&] {
        const ULONGLONG start = system();
        got = mutex.try_lock_for(std::chrono::milliseconds(300));
        waited = system() - start;
    });
    waiter.join();
    mutex.unlock();
    EXPECT_FALSE(got);
    EXPECT_GE(waited, 280u);  // the system's count has a resolution of a few milliseconds
    EXPECT_LT(waited, 30000u);
}

}  // namespace
