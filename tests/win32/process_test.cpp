// Process services of the Win32 backend beyond the common contract (tests/contract): the last
// error, the local date and time, and module lookup.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/interactive.h"
#include "platform/platform.h"

namespace pf = qd::platform;

TEST(Win32Process, LastErrorIsTheThreadsError) {
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(pf::LastError(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
}

// The shape of the date and time is common to both backends (tests/contract); here they are
// the system's own local time.
TEST(Win32Process, LocalDateAndTimeAreTheSystemsLocalTime) {
    char date[9];
    char time[9];
    pf::LocalDateTime(date, time);
    SYSTEMTIME now;
    GetLocalTime(&now);
    EXPECT_EQ(std::atoi(date), now.wMonth);  // month first
    EXPECT_LE(std::atoi(time), 23);          // 24-hour clock
}

TEST(Win32Process, FindLoadedModuleFindsOnlyLoadedModules) {
    // kernel32 is in every process; the name gets its ".dll" from the system, in any case.
    for (const char* name : {"kernel32", "KERNEL32", "kernel32.dll"}) {
        pf::ModuleHandle module = pf::FindLoadedModule(name);
        ASSERT_NE(module, nullptr) << name;
        EXPECT_NE(pf::FindSymbol(module, "GetTickCount"), nullptr);
        EXPECT_EQ(pf::FindSymbol(module, "NoSuchExport"), nullptr);
    }
    // A DLL that exists on the system but is not loaded stays unloaded.
    EXPECT_EQ(pf::FindLoadedModule("KORAX17"), nullptr);
    EXPECT_EQ(pf::FindLoadedModule("msxml3"), nullptr);
    EXPECT_EQ(GetModuleHandleA("msxml3"), nullptr) << "the lookup loaded the module";
    EXPECT_EQ(pf::FindLoadedModule(nullptr), nullptr);
    EXPECT_EQ(pf::FindSymbol(nullptr, "GetTickCount"), nullptr);
}
