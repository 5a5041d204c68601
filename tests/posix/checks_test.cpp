// The argument checks that platform.cpp makes for both backends: every refused argument gets
// the outcome platform.h promises and never reaches the system.
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "temp_dir.h"

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace qd {
namespace platform {
namespace {

using qdtest::ReadFile;
using qdtest::WriteFile;

// The names in a directory, "." and ".." left out.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    closedir(d);
    return names;
}

TEST(Checks, ModuleNamesAreBaseNamesOnly) {
    // Module base names with a path separator of either system are refused on both.
    for (const char* name : {"", "../KORAX17", "/KORAX17", "dir\\KORAX17", "..\\KORAX17"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(FindLoadedModule(name), nullptr);
    }
    EXPECT_EQ(FindLoadedModule(nullptr), nullptr);
    void* self = dlopen(nullptr, RTLD_LAZY);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(FindSymbol(self, ""), nullptr);
    EXPECT_EQ(FindSymbol(self, nullptr), nullptr);
    EXPECT_NE(FindSymbol(self, "printf"), nullptr);  // what the process has loaded
    dlclose(self);
}

TEST(Checks, BuffersWithoutRoomAreLeftAsTheyAre) {
    char buf[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(ExecutablePath(nullptr, 64), 0u);
    EXPECT_EQ(ExecutablePath(buf, 0), 0u);
    EXPECT_EQ(ProfileGetSection("S", nullptr, 64, "x.ini"), 0u);
    EXPECT_EQ(ProfileGetSection("S", buf, 0, "x.ini"), 0u);
    EXPECT_EQ(ProfileGetString("S", "k", "def", buf, 0, "x.ini"), 0u);
    EXPECT_EQ(SystemProfileGetString("S", "k", "def", buf, 0), 0u);
    EXPECT_EQ(std::string(buf, 4), "xxxx");
    // One byte holds the terminator of an empty entry list and nothing else.
    EXPECT_EQ(ProfileGetSection("S", buf, 1, "x.ini"), 0u);
    EXPECT_EQ(std::string(buf, 4), std::string("\0xxx", 4));
}

class ChecksInDir : public qdtest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_NE(getcwd(oldDir_, sizeof oldDir_), nullptr);
        ASSERT_EQ(chdir(Dir().c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(oldDir_), 0);
        TempDirTest::TearDown();
    }

private:
    char oldDir_[4096] = {};
};

// A missing or empty file name reads as a missing profile and is never written: nothing
// appears in the working directory either.
TEST_F(ChecksInDir, ProfileWithoutAFileNameReadsDefaultsAndIsNeverWritten) {
    for (const char* file : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(file == nullptr ? "null" : "empty");
        char buf[16] = "junk";
        EXPECT_EQ(ProfileGetInt("S", "k", 7, file), 7);
        EXPECT_EQ(ProfileGetString("S", "k", "def", buf, sizeof buf, file), 3u);
        EXPECT_STREQ(buf, "def");
        EXPECT_EQ(ProfileGetSection("S", buf, sizeof buf, file), 0u);
        EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
        EXPECT_FALSE(ProfileWriteString("S", "k", "1", file));
        EXPECT_FALSE(ProfileWriteSection("S", "k=1\r\n", file));
    }
    EXPECT_TRUE(Entries(Dir()).empty());
}

// A null key or value would delete a key or a section with the Windows profile functions; here
// they, and every name that would read back as something else, leave the profile untouched.
TEST_F(ChecksInDir, ProfileWritesThatWouldNotReadBackAreRefused) {
    const std::string ini = Path("QDDIAGNOSTIC.INI");
    WriteFile(ini, "[S]\nk=1\n");
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    const Case cases[] = {{"S", nullptr, "2"}, {"S", "k", nullptr},    {nullptr, "k", "2"},
                          {"S]", "k", "2"},    {"S\n", "k", "2"},      {"S", "a=b", "2"},
                          {"S", " ;k", "2"},   {"S", "[k", "2"},       {"S", " \t", "2"},
                          {"S", "k\r", "2"},   {"S", "k", "2\r\n[X]"}, {"S", "k", "2\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" +
                     (c.key ? c.key : "(null)") + "/" + (c.value ? c.value : "(null)"));
        EXPECT_FALSE(ProfileWriteString(c.section, c.key, c.value, ini.c_str()));
    }
    EXPECT_FALSE(ProfileWriteSection(nullptr, "k=2\r\n", ini.c_str()));
    EXPECT_FALSE(ProfileWriteSection("S]", "k=2\r\n", ini.c_str()));
    EXPECT_FALSE(ProfileWriteSection("S", nullptr, ini.c_str()));
    EXPECT_EQ(ReadFile(ini), "[S]\nk=1\n");
    EXPECT_EQ(Entries(Dir()), std::vector<std::string>{"QDDIAGNOSTIC.INI"});
}

TEST(Checks, NullNamesReadTheDefault) {
    char buf[8];
    EXPECT_EQ(ProfileGetString(nullptr, "k", "def", buf, sizeof buf, "x.ini"), 3u);
    EXPECT_STREQ(buf, "def");
    EXPECT_EQ(ProfileGetString("S", nullptr, nullptr, buf, sizeof buf, "x.ini"), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ProfileGetInt(nullptr, "k", -3, "x.ini"), -3);
    EXPECT_EQ(SystemProfileGetString(nullptr, "Debugger", "default", buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "default");
    EXPECT_EQ(SystemProfileGetString("AeDebug", nullptr, "long default", buf, 5), 4u);
    EXPECT_STREQ(buf, "long");
}

TEST_F(ChecksInDir, LogWithoutAPathFailsWithInvalidArgument) {
    for (const char* path : {static_cast<const char*>(nullptr), ""}) {
        errno = 0;
        EXPECT_FALSE(LogFileStart(path, "x", 1));
        EXPECT_EQ(LastError(), static_cast<unsigned long>(EINVAL));
        errno = 0;
        EXPECT_FALSE(LogFileAppend(path, "x", 1, 0));
        EXPECT_EQ(LastError(), static_cast<unsigned long>(EINVAL));
    }
    // Nothing to write is nothing: the log is started, and appended to, without a byte.
    const std::string log = Path("QDDIAGNOSTIC.TXT");
    EXPECT_TRUE(LogFileStart(log.c_str(), nullptr, 5));
    EXPECT_TRUE(LogFileAppend(log.c_str(), nullptr, 5, 0));
    EXPECT_TRUE(LogFileAppend(log.c_str(), "x", 0, 0));
    EXPECT_EQ(ReadFile(log), "");
    EXPECT_EQ(Entries(Dir()), std::vector<std::string>{"QDDIAGNOSTIC.TXT"});
}

TEST(Checks, GuardNamesAreNamesAndANullGuardIsANoOp) {
    for (const char* name : {static_cast<const char*>(nullptr), "", "a/b", "/LOCK"}) {
        EXPECT_EQ(GuardOpen(name), nullptr);
    }
    GuardAcquire(nullptr, "/tmp/QDDIAGNOSTIC.TXT");
    GuardAcquire(nullptr, nullptr);
    GuardRelease(nullptr);
    GuardClose(nullptr);
    EXPECT_EQ(ProfileLock(nullptr), nullptr);
    EXPECT_EQ(ProfileLock(""), nullptr);
    ProfileUnlock(nullptr);
    DebugOutput(nullptr);
    EXPECT_FALSE(WindowIsEnabled(nullptr));
    WindowEnable(nullptr, true);
}

}  // namespace
}  // namespace platform
}  // namespace qd
