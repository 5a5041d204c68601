// Writing profiles, beyond the common contract (tests/contract): every untouched byte kept in any
// line form, atomic replacement under a crash at every step, and refusals where the file may
// not be written.
#include "files.h"
#include "fork_child.h"
#include "platform/platform.h"
#include "platform/posix/syscalls.h"
#include "temp_dir.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <string>

namespace qd {
namespace platform {
namespace {

using qdtest::ReadFile;
using qdtest::TempDirTest;
using qdtest::WriteFile;

class ProfileWrite : public TempDirTest {
protected:
    std::string ini() const { return Path("QDDIAGNOSTIC.INI"); }
};

const char kSectionText[] =
    ";Enable/Disable Diagnostic engine\r\n"
    "DIAGNOSTIC_ENABLE=0\r\n"
    "\r\n"
    ";Assert modes\r\n"
    "DIAGNOSTIC_MODE=1\r\n"
    "\r\n";

struct SectionCase {
    const char* what;
    const char* before;
    const char* text;
    const char* after;
};

const SectionCase kSectionCases[] = {
    {"body replaced, other sections kept byte for byte",
     "; head\n[A]\nx = 1\n\n[diagnostic_options]\nold=1\n;old comment\n\n[B]\r\n y=2 \r\n",
     "new=2\r\n", "; head\n[A]\nx = 1\n\n[diagnostic_options]\nnew=2\r\n[B]\r\n y=2 \r\n"},
    {"section appended to a file without final newline", "[A]\nx=1", "k=v\r\n",
     "[A]\nx=1\r\n[DIAGNOSTIC_OPTIONS]\r\nk=v\r\n"},
    {"unterminated header at the end", "[A]\n[DIAGNOSTIC_OPTIONS]", "k=v\r\n",
     "[A]\n[DIAGNOSTIC_OPTIONS]\r\nk=v\r\n"},
    {"unterminated text gets its line end", "", "k=v", "[DIAGNOSTIC_OPTIONS]\r\nk=v\r\n"},
    {"only the first duplicate is replaced",
     "[DIAGNOSTIC_OPTIONS]\na=1\n[DIAGNOSTIC_OPTIONS]\nb=2\n", "c=3\r\n",
     "[DIAGNOSTIC_OPTIONS]\nc=3\r\n[DIAGNOSTIC_OPTIONS]\nb=2\n"},
    {"UTF-8 mark kept", "\xEF\xBB\xBF[DIAGNOSTIC_OPTIONS]\r\na=1\r\n", "b=2\r\n",
     "\xEF\xBB\xBF[DIAGNOSTIC_OPTIONS]\r\nb=2\r\n"},
};

TEST_F(ProfileWrite, SectionReplacesOnlyItsBody) {
    for (const SectionCase& c : kSectionCases) {
        SCOPED_TRACE(c.what);
        WriteFile(ini(), c.before);
        ASSERT_TRUE(ProfileWriteSection("DIAGNOSTIC_OPTIONS", c.text, ini().c_str()));
        EXPECT_EQ(ReadFile(ini()), c.after);
    }
}

struct KeyCase {
    const char* what;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* after;
};

const KeyCase kKeyCases[] = {
    {"line replaced in place", "; c\n[S]\n  K = old ; x\nB=2\n[T]\nK=9\n", "s", "K",
     "; c\n[S]\nK=v\r\nB=2\n[T]\nK=9\n"},
    {"appended after the last line of the section", "[S]\r\nA=1\r\n;note\r\n\r\n[T]\r\nK=9\r\n",
     "S", "K", "[S]\r\nA=1\r\n;note\r\nK=v\r\n\r\n[T]\r\nK=9\r\n"},
    {"appended after an unterminated last line", "[S]\nA=1", "S", "K", "[S]\nA=1\r\nK=v\r\n"},
    {"appended to an empty section", "[S]\n\n[T]\n", "S", "K", "[S]\nK=v\r\n\n[T]\n"},
    {"new section at the end", "[T]\nx=1\n", "S", "K", "[T]\nx=1\n[S]\r\nK=v\r\n"},
    {"first of duplicate keys", "[S]\nk=1\nk=2\n", "S", "K", "[S]\nK=v\r\nk=2\n"},
    {"key without equals replaced", "[S]\nK\nz=1\n", "S", "K", "[S]\nK=v\r\nz=1\n"},
    {"long lines and junk kept",
     "\x01\xFE junk\n[S]\nx="
     "0123456789"
     "\n\xFF\n",
     "S", "K", "\x01\xFE junk\n[S]\nx=0123456789\n\xFF\nK=v\r\n"},
};

TEST_F(ProfileWrite, StringKeepsEveryOtherLine) {
    for (const KeyCase& c : kKeyCases) {
        SCOPED_TRACE(c.what);
        unlink(ini().c_str());
        if (c.before != nullptr) WriteFile(ini(), c.before);
        ASSERT_TRUE(ProfileWriteString(c.section, c.key, "v", ini().c_str()));
        EXPECT_EQ(ReadFile(ini()), c.after);
    }
}

TEST_F(ProfileWrite, HundredKilobyteLineAndNulBytesSurviveARewrite) {
    const std::string big =
        "[S]\nx=" + std::string(100 * 1024, 'y') + "\n" + std::string("n=\0\0\n", 5) + "[T]\nk=1\n";
    WriteFile(ini(), big);
    ASSERT_TRUE(ProfileWriteString("T", "k", "2", ini().c_str()));
    EXPECT_EQ(ReadFile(ini()), big.substr(0, big.size() - 4) + "k=2\r\n");
}

TEST_F(ProfileWrite, BadNamesAndValuesAreRefused) {
    WriteFile(ini(), "[S]\nk=1\n");
    EXPECT_FALSE(ProfileWriteString("S", "k", "1\r\n[X]", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "a=b", "1", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "  ", "1", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S]", "k", "1", ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "k", nullptr, ini().c_str()));
    EXPECT_FALSE(ProfileWriteSection("S", nullptr, ini().c_str()));
    EXPECT_FALSE(ProfileWriteString("S", "k", "1", nullptr));
    EXPECT_EQ(ReadFile(ini()), "[S]\nk=1\n");
}

TEST_F(ProfileWrite, RewriteKeepsPermissions) {
    WriteFile(ini(), "[S]\nk=1\n");
    ASSERT_EQ(chmod(ini().c_str(), 0640), 0);
    ASSERT_TRUE(ProfileWriteString("S", "k", "2", ini().c_str()));
    struct stat st;
    ASSERT_EQ(stat(ini().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(ProfileWrite, WritesThroughASymbolicLink) {
    WriteFile(Path("real.ini"), "[S]\nk=1\n");
    ASSERT_EQ(symlink("real.ini", ini().c_str()), 0);
    ASSERT_TRUE(ProfileWriteString("S", "k", "2", ini().c_str()));
    struct stat st;
    ASSERT_EQ(lstat(ini().c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(ReadFile(Path("real.ini")), "[S]\nk=2\r\n");
}

// A child killed right before each system call of the rewrite in turn leaves the old profile
// until the rename and the new one from then on, never anything in between.
TEST_F(ProfileWrite, CrashAtAnyStepLeavesOldOrNewProfileWhole) {
    const std::string old = "[DIAGNOSTIC_OPTIONS]\r\n" + std::string(kSectionText) + ";" +
                            std::string(8192, '-') + "\r\n";
    std::string expectedNew = old;
    expectedNew.replace(expectedNew.find("DIAGNOSTIC_ENABLE=0"), 19, "DIAGNOSTIC_ENABLE=1");
    bool renamed = false;
    for (int nth = 1;; ++nth) {
        SCOPED_TRACE("killed before system call " + std::to_string(nth));
        ASSERT_LT(nth, 200) << "the countdown never outlasted the rewrite";
        WriteFile(ini(), old);
        ASSERT_EQ(chmod(ini().c_str(), 0640), 0);
        int status = qdtest::RunInChild([&] {
            posix::ArmSystemCallFault({posix::SysCall::kAny, nth, posix::kKillProcess});
            return ProfileWriteString("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_ENABLE", "1", ini().c_str())
                       ? 0
                       : 1;
        });
        const bool crashed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!crashed) {
            ASSERT_TRUE(qdtest::ExitedWith(status, 0));
        }
        const std::string now = ReadFile(ini());
        if (now == expectedNew) {
            renamed = true;
        } else {
            EXPECT_EQ(now, old);
            EXPECT_FALSE(renamed) << "the old profile came back after the new one";
        }
        struct stat st;
        ASSERT_EQ(stat(ini().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(ProfileGetInt("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_ENABLE", -1, ini().c_str()),
                  now == expectedNew ? 1 : 0);
        if (!crashed) {
            EXPECT_TRUE(renamed);
            break;
        }
    }
}

// Permissions are checked as an ordinary user: root may write anything.
TEST_F(ProfileWrite, UnwritableFileOrFolderFails) {
    ASSERT_EQ(chmod(Dir().c_str(), 0777), 0);
    const std::string readOnlyFile = Path("readonly.ini");
    WriteFile(readOnlyFile, "[S]\nk=1\n");
    ASSERT_EQ(chmod(readOnlyFile.c_str(), 0444), 0);
    const std::string folder = Path("locked");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    const std::string inLockedFolder = folder + "/QDDIAGNOSTIC.INI";
    WriteFile(inLockedFolder, "[S]\nk=1\n");
    ASSERT_EQ(chmod(inLockedFolder.c_str(), 0666), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    const std::string missingInLockedFolder = folder + "/missing.ini";

    int status = qdtest::RunUnprivileged([&] {
        int failures = 0;
        for (const std::string& f : {readOnlyFile, inLockedFolder, missingInLockedFolder}) {
            failures += ProfileWriteString("S", "k", "2", f.c_str()) ? 1 : 0;
            failures += ProfileWriteSection("S", "k=2\r\n", f.c_str()) ? 1 : 0;
        }
        return failures;
    });
    EXPECT_TRUE(qdtest::ExitedWith(status, 0));
    EXPECT_EQ(ReadFile(readOnlyFile), "[S]\nk=1\n");
    EXPECT_EQ(ReadFile(inLockedFolder), "[S]\nk=1\n");
    EXPECT_NE(access(missingInLockedFolder.c_str(), F_OK), 0);
}

}  // namespace
}  // namespace platform
}  // namespace qd
