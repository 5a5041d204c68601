// Process services of the Win32 backend: the executable's path, the local date and time, module
// lookup, and the immediate process end seen from a parent.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "child.h"
#include "platform/platform.h"

namespace pf = qd::platform;

QD_ROLE(end_process) {
    pf::RealEndProcess(static_cast<unsigned>(std::stoul(args[0])));
    return 99;  // never reached
}

TEST(Win32Process, ExecutablePathIsThisExecutable) {
    char path[260];
    const std::size_t length = pf::ExecutablePath(path, sizeof path);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::strlen(path));
    const std::string text(path);
    EXPECT_NE(text.find(':'), std::string::npos) << text;  // a full DOS path
    EXPECT_EQ(text.substr(text.size() - 4), ".exe");
    EXPECT_NE(text.find("qd_win32_platform_tests"), std::string::npos) << text;
}

TEST(Win32Process, ExecutablePathThatDoesNotFitIsAFailureNotACutPath) {
    char full[260];
    const std::size_t length = pf::ExecutablePath(full, sizeof full);
    ASSERT_GT(length, 2u);
    const std::size_t sizes[] = {length, length - 1, 1};  // no room for the terminator, or less
    for (std::size_t size : sizes) {
        char cut[260];
        std::memset(cut, 'x', sizeof cut);
        EXPECT_EQ(pf::ExecutablePath(cut, size), 0u) << "size " << size;
        EXPECT_EQ(cut[size], 'x') << "wrote past the buffer, size " << size;
    }
    EXPECT_EQ(pf::ExecutablePath(full, length + 1), length);
    EXPECT_EQ(pf::ExecutablePath(nullptr, 0), 0u);
}

TEST(Win32Process, LastErrorIsTheThreadsError) {
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(pf::LastError(), static_cast<unsigned long>(ERROR_ACCESS_DENIED));
}

TEST(Win32Process, LocalDateAndTimeHaveTheirFixedShape) {
    char date[9];
    char time[9];
    std::memset(date, 'x', sizeof date);
    std::memset(time, 'x', sizeof time);
    pf::LocalDateTime(date, time);
    ASSERT_EQ(std::strlen(date), 8u);
    ASSERT_EQ(std::strlen(time), 8u);
    for (int i : {0, 1, 3, 4, 6, 7}) {
        EXPECT_TRUE(date[i] >= '0' && date[i] <= '9') << date;
        EXPECT_TRUE(time[i] >= '0' && time[i] <= '9') << time;
    }
    EXPECT_EQ(date[2], '/');
    EXPECT_EQ(date[5], '/');
    EXPECT_EQ(time[2], ':');
    EXPECT_EQ(time[5], ':');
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

TEST(Win32Process, EndProcessEndsAtOnceWithTheCode) {
    for (DWORD code : {0u, 3u, 42u, 255u}) {
        EXPECT_EQ(qdtest::Child(qdtest::ExePath(),
                                qdtest::RoleArgs("end_process", {std::to_string(code)}))
                      .Wait(30000),
                  static_cast<int>(code));
    }
}
