// One profile, several writers, through the library's real exports: two processes setting
// different keys at the same moment, over and over, and a profile that may be written in a
// folder that may not (an ordinary user's program in a folder it does not own).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "stress_support.h"

namespace {

using qdstress::Place;
using qdtest::Child;
using qdtest::ChildOptions;

// The value of a key in the options section of the profile text, "" when absent.
std::string ValueOf(const std::string& profile, const std::string& key) {
    for (const std::string& line : qdtest::Lines(profile))
        if (line.compare(0, key.size() + 1, key + "=") == 0) return line.substr(key.size() + 1);
    return std::string();
}

}  // namespace

// args: directory, party, what ("enable" or "mode"), toggles. Toggles its own option, ending
// on the value the test expects: enabled, or mode 3.
QD_ROLE(setter) {
    alarm(120);
    const int party = std::stoi(args[1]), toggles = std::stoi(args[3]);
    const bool enable = args[2] == "enable";
    if (!QDDebugInit(false)) return 2;
    qdstress::MarkReady(args[0], party);
    qdstress::WaitForGo(args[0]);
    for (int i = toggles - 1; i >= 0; --i) {
        if (enable) {
            QDDebugSetEnable(i % 2 == 0);
        } else {
            QDDebugSetAssertMode(i % 2 == 0 ? 3 : 1);
        }
    }
    return 0;
}

// Each write is one read-modify-write of the current file under the profile lock: whatever the
// other process wrote meanwhile stays.
TEST(SharedProfile, SettersOfDifferentKeysInTwoProcessesNeverUndoEachOther) {
    constexpr int kRounds = 10, kToggles = 41;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Place place = qdstress::MakePlace("setters", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=0"});
        ChildOptions quiet;
        quiet.stderrPath = place.dir + "stderr";
        Child enabler(
            place.exe,
            qdtest::RoleArgs("setter", {place.dir, "0", "enable", std::to_string(kToggles)}),
            quiet);
        Child moder(place.exe,
                    qdtest::RoleArgs("setter", {place.dir, "1", "mode", std::to_string(kToggles)}),
                    quiet);
        ASSERT_TRUE(qdstress::ReleaseWhenReady(place.dir, 2, {&enabler, &moder}));
        EXPECT_EQ(enabler.Wait(), 0);
        EXPECT_EQ(moder.Wait(), 0);
        const std::string profile = qdtest::ReadFile(place.ini());
        EXPECT_EQ(ValueOf(profile, "DIAGNOSTIC_ENABLE"), "1") << profile;
        EXPECT_EQ(ValueOf(profile, "DIAGNOSTIC_MODE"), "3") << profile;
    }
}

// args: directory for the result, run number. An ordinary user's program whose folder it may
// not write: the options it sets are kept in the profile, so the re-read after a mode change
// keeps them, and so does the next process. Leaves "<enable> <mode> <excluded>" as this
// process sees them in "result.<run>".
QD_ROLE(read_only_folder) {
    alarm(30);
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    QDDebugSetAssertMode(2);  // written, then the profile is read again
    QDDebugSetLineEnable("ro.cpp", 4, false);
    if (!QDDebugInit(false)) return 3;
    const bool excluded = !QDDebugIsLineEnable("ro.cpp", 4);
    qdtest::WriteFile(args[0] + "result." + args[1], std::to_string(QDDebugGetEnable()) + " " +
                                                         std::to_string(QDDebugGetAssertMode()) +
                                                         " " + std::to_string(excluded));
    return 0;
}

TEST(SharedProfile, AWritableProfileInAReadOnlyFolderKeepsWhatIsSet) {
    Place place = qdstress::MakePlace("rofolder", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=0"});
    const std::string out = qdtest::FreshDir("rofolder-out");
    chmod(out.c_str(), 0777);
    // The log and the profile are the user's; the folder is not writable to it.
    qdtest::WriteFile(place.log(), "");
    if (geteuid() == 0) {
        for (const std::string& f : {place.ini(), place.log()}) chown(f.c_str(), 65534, 65534);
    }
    ASSERT_EQ(chmod(place.dir.c_str(), 0555), 0);
    struct stat before;
    ASSERT_EQ(stat(place.ini().c_str(), &before), 0);
    ChildOptions user;
    user.unprivileged = true;
    user.stderrPath = out + "stderr";
    for (const char* run : {"1", "2"})
        EXPECT_EQ(qdtest::RunRole(place.exe, "read_only_folder", {out, run}, user), 0)
            << qdtest::ReadFile(user.stderrPath);
    chmod(place.dir.c_str(), 0755);

    const std::string profile = qdtest::ReadFile(place.ini());
    EXPECT_EQ(ValueOf(profile, "DIAGNOSTIC_ENABLE"), "1") << profile;
    EXPECT_EQ(ValueOf(profile, "DIAGNOSTIC_MODE"), "2") << profile;
    EXPECT_EQ(ValueOf(profile, "EXCLUDE_LINE"), "ro.cpp,4") << profile;
    struct stat after;
    ASSERT_EQ(stat(place.ini().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
    EXPECT_EQ(qdtest::ReadFile(out + "result.1"), "1 2 1");
    EXPECT_EQ(qdtest::ReadFile(out + "result.2"), "1 2 1");
}
