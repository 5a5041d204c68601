// Profile operations of the Win32 backend beyond the common contract (tests/contract): the
// byte-exact file a write of the shipped template produces, the system profile, and the lock of a
// profile whose folder cannot be opened (the lock by every spelling of a folder that can is in
// profile_spellings_test.cpp).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <thread>

#include "files.h"
#include "platform/platform.h"
#include "profile/profile_template.h"
#include "temp_dir.h"

namespace pf = qd::platform;

namespace {
const char kSection[] = "DIAGNOSTIC_OPTIONS";

std::string GetString(const char* key, const std::string& file, std::size_t size = 1000,
                      const char* def = "") {
    char buf[2048];
    std::memset(buf, 'x', sizeof buf);
    const std::size_t length = pf::ProfileGetString(kSection, key, def, buf, size, file.c_str());
    EXPECT_EQ(length, std::strlen(buf)) << key;
    EXPECT_EQ(buf[size], 'x') << "wrote past the buffer";
    return std::string(buf, length);
}
}  // namespace

TEST(Win32Profile, FreshTemplateWriteGivesTheSectionHeaderAndTheTextByteForByte) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    ASSERT_TRUE(pf::ProfileWriteSection(kSection, qd::kProfileTemplate, ini.c_str()));
    EXPECT_EQ(qdtest::ReadFile(ini),
              std::string("[DIAGNOSTIC_OPTIONS]\r\n") + qd::kProfileTemplate);

    char buf[999];
    const std::size_t length = pf::ProfileGetSection(kSection, buf, sizeof buf, ini.c_str());
    EXPECT_GT(length, 0u);
    EXPECT_EQ(std::string(buf), "DIAGNOSTIC_ENABLE=0");  // comments are not entries
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_ENABLE", 7, ini.c_str()), 0);
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_MODE", 7, ini.c_str()), 1);
    EXPECT_EQ(GetString("EXCLUDE_LINE", ini, 1000, "dflt"), "");
}

TEST(Win32Profile, TemplateWriteReplacesAnEmptySectionAndKeepsOtherSections) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("QDDIAGNOSTIC.INI");
    qdtest::WriteFile(ini, "[OTHER]\r\nA=5\r\n[DIAGNOSTIC_OPTIONS]\r\n");
    ASSERT_TRUE(pf::ProfileWriteSection(kSection, qd::kProfileTemplate, ini.c_str()));
    EXPECT_EQ(pf::ProfileGetInt("OTHER", "A", 0, ini.c_str()), 5);
    EXPECT_EQ(pf::ProfileGetInt(kSection, "DIAGNOSTIC_MODE", 0, ini.c_str()), 1);
    EXPECT_EQ(qdtest::ReadFile(ini),
              std::string("[OTHER]\r\nA=5\r\n[DIAGNOSTIC_OPTIONS]\r\n") + qd::kProfileTemplate);
}

TEST(Win32Profile, SystemProfileGivesTheDefaultForAMissingValue) {
    char buf[520];
    const std::size_t length =
        pf::SystemProfileGetString("QDDebugNoSuchSection", "Debugger", "none", buf, sizeof buf);
    EXPECT_EQ(std::string(buf, length), "none");
    EXPECT_EQ(pf::SystemProfileGetString("AeDebug", "Debugger", "", buf, 0), 0u);
}

// Where the folder's identity cannot be read (here: it does not exist), the lock is named after
// the profile's path, and still keeps a second taker waiting while it is held.
TEST(Win32Profile, TheLockOfAProfileWhoseFolderCannotBeOpenedStillExcludes) {
    qdtest::TempDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string ini = dir.File("no such folder\\QDDIAGNOSTIC.INI");
    pf::ProfileLockHandle lock = pf::ProfileLock(ini.c_str());
    ASSERT_NE(lock, nullptr);
    HANDLE taken = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(taken, nullptr);
    std::thread taker([&] {
        pf::ProfileLockHandle second = pf::ProfileLock(ini.c_str());
        SetEvent(taken);
        pf::ProfileUnlock(second);
    });
    EXPECT_EQ(WaitForSingleObject(taken, 500), static_cast<DWORD>(WAIT_TIMEOUT));
    pf::ProfileUnlock(lock);
    EXPECT_EQ(WaitForSingleObject(taken, 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    taker.join();
    CloseHandle(taken);
}
