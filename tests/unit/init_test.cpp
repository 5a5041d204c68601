// Initialisation: paths, the profile template, options, mode bits, the release notice, the
// setters and the path getters, on the real profile and log beside the test program.
#include <gtest/gtest.h>

#include "fixture.h"
#include "formats/kept_logs.h"
#include "formats/log_line.h"
#include "host/host_binding.h"
#include "profile/profile_template.h"
#include "profile/settings.h"

using namespace qdtest;
namespace p = qd::platform;

namespace {

// Drives QDDebugInit, the setters and the getters against real files, then checks the library's
// state, those files and the boxes recorded by Script. Failures are forced by putting a directory
// where the profile or the log should be. Together the cases pin the order of initialisation:
// paths, then the profile with its enable flag and lists, then the log, and the mode last. A
// failed step leaves the results of the earlier ones in place.
const char kNotice[] = "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!";

// Compares the whole text, so a change to the library's wording must be made in kNotice too. The
// count covers the Script's whole life, so expectations in a case are running totals.
int NoticesIn(const Script& script) {
    int n = 0;
    for (const Box& b : script.boxes) n += b.text == kNotice ? 1 : 0;
    return n;
}

// The option's value as the library reads it back from the profile.
int ProfileInt(const char* key) {
    // The default of -99 makes a missing key fail the comparisons below instead of passing as 0 or
    // 1.
    return p::ProfileGetInt("DIAGNOSTIC_OPTIONS", key, -99, IniPath().c_str());
}

}  // namespace

TEST(Init, MissingProfileIsCreatedFromTheTemplateAndTheLogIsTruncated) {
    QD_IN_CHILD();
    Script script;
    // Old text is put in the log first so that the exact line count below proves truncation, not
    // just creation.
    WriteFile(LogPath(), "old contents\n");
    ASSERT_TRUE(QDDebugInit(false));

    std::string ini = ReadFile(IniPath());
    EXPECT_NE(ini.find(qd::kProfileTemplate), std::string::npos) << ini;
    // rfind with position 0 can match only at the very start, so this is a starts-with check.
    EXPECT_EQ(ini.rfind("[DIAGNOSTIC_OPTIONS]\r\n", 0), 0u) << ini;
    EXPECT_FALSE(g_bQDDebugEnable);
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);  // the template's mode, merged even while disabled
    std::vector<std::string> log = Lines(ReadFile(LogPath()));
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "* Quadrel Diagnostic Log File *");
    // Only the length of the second header line is pinned: 8 + 3 + 8 = 19 characters.
    EXPECT_EQ(log[1].size(), 8u + 3u + 8u);
    EXPECT_EQ(log[2], "");
    EXPECT_TRUE(script.boxes.empty());
}

TEST(Init, EmptySectionIsOverwrittenWithTheTemplate) {
    QD_IN_CHILD();
    Script script;
    // The options section exists but holds no keys, which must count as a missing profile, while
    // the other section has to survive the rewrite.
    WriteFile(IniPath(), "[OTHER]\r\nKEEP=1\r\n[DIAGNOSTIC_OPTIONS]\r\n");
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_EQ(ProfileInt("DIAGNOSTIC_MODE"), 1);
    EXPECT_EQ(p::ProfileGetInt("OTHER", "KEEP", 0, IniPath().c_str()), 1);
}

TEST(Init, ModeBitsAreOnlyEverAddedAndModeFourIsIgnored) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=4"});
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_EQ(QDDebugGetAssertMode(), 0);
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=3"});
    // The bits are merged with OR: 0 | 3 gives 3 here, and 3 | 1 below stays 3, so lowering the
    // value in the profile does not clear a bit.
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_EQ(QDDebugGetAssertMode(), 3);
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_EQ(QDDebugGetAssertMode(), 3);
}

TEST(Init, OptionsAndListsAreLoadedEveryTime) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "INCLUDE_LINE=a.cpp,1",
                  "EXCLUDE_LINE=b.cpp,2", "INCLUDE_FILE=f", "EXCLUDE_MESSAGE=m"});
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_TRUE(g_bQDDebugEnable);
    EXPECT_TRUE(QDDebugGetEnable());
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_DIALOG);
    EXPECT_STREQ(St().includeLine.text, "a.cpp,1");
    EXPECT_STREQ(St().excludeLine.text, "b.cpp,2");
    EXPECT_STREQ(St().includeFile.text, "f");
    EXPECT_STREQ(St().excludeMessage.text, "m");
    // INCLUDE_LINE is left out this time. Lists are replaced on each read, unlike the mode bits,
    // so the old include entry must be gone afterwards.
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "EXCLUDE_LINE=c.cpp,3"});
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_FALSE(g_bQDDebugEnable);
    EXPECT_STREQ(St().excludeLine.text, "c.cpp,3");
    EXPECT_STREQ(St().includeLine.text, "");
}

TEST(Init, LaterInitialisationsRestartTheLogOnlyWhenAsked) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    // QDDebugLogLine writes although the engine is disabled, which gives the log a line whose
    // survival can be checked.
    QDDebugLogLine("a.cpp", 1, "kept", KIND_ASSERT);
    ASSERT_TRUE(QDDebugInit(false));  // log already started: kept
    EXPECT_EQ(LogMessages().size(), 1u);
    ASSERT_TRUE(QDDebugInit(true));  // restart: truncated again
    EXPECT_EQ(LogMessages().size(), 0u);
}

// DIAGNOSTIC_LOG_KEEP is read as a count of kept logs, bounded, and again by every
// initialisation: a restart after the profile asked for kept logs keeps the log.
TEST(Init, TheLogKeepCountIsBoundedAndReadEveryTime) {
    QD_IN_CHILD();
    Script script;
    // A missing key, a negative number and a word all give 0; 1000 is cut to 99, and 99 itself
    // passes unchanged.
    const struct {
        const char* line;
        unsigned keep;
    } cases[] = {
        {"DIAGNOSTIC_MODE=1", 0},       {"DIAGNOSTIC_LOG_KEEP=3", 3},
        {"DIAGNOSTIC_LOG_KEEP=-4", 0},  {"DIAGNOSTIC_LOG_KEEP=1000", 99},
        {"DIAGNOSTIC_LOG_KEEP=two", 0}, {"DIAGNOSTIC_LOG_KEEP=99", 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        WriteProfile({"DIAGNOSTIC_ENABLE=0", c.line});
        // Calls the reader directly, so no case in this loop initialises the library or touches
        // the log.
        EXPECT_EQ(qd::ReadLogKeepOption(IniPath().c_str()), c.keep);
    }
    // Drops the last four characters of the log's path, its extension, and puts the number of the
    // kept log before a new one.
    const std::string kept = LogPath().substr(0, LogPath().size() - 4) + ".1.TXT";
    WriteProfile({"DIAGNOSTIC_ENABLE=0"});
    ASSERT_TRUE(QDDebugInit(false));
    QDDebugLogLine("a.cpp", 1, "first", KIND_TRACE);
    ASSERT_TRUE(QDDebugInit(true));
    // With no keep count, the restart discards the log holding "first" and leaves no copy.
    EXPECT_FALSE(FileExists(kept));
    QDDebugLogLine("a.cpp", 1, "second", KIND_TRACE);
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_LOG_KEEP=1"});
    // The new count already applies to the restart that reads it: the log holding "second" is
    // moved aside before the fresh one starts.
    ASSERT_TRUE(QDDebugInit(true));
    EXPECT_EQ(LogMessages().size(), 0u);
    EXPECT_NE(ReadFile(kept).find("MESSAGE: second"), std::string::npos);
    RemoveFile(kept);
}

// DIAGNOSTIC_LOG_APPEND: a start appends while the log holds at most the bound, and past it
// keeps the log first (DIAGNOSTIC_LOG_KEEP) or, keeping none, empties it.
TEST(Init, AnAppendingStartKeepsOrEmptiesTheLogOnlyPastItsBound) {
    QD_IN_CHILD();
    Script script;
    const std::string kept = LogPath().substr(0, LogPath().size() - 4) + ".1.TXT";
    const struct {
        std::uint64_t size;
        const char* keep;
        bool appended, kept;
    } cases[] = {
        {qd::kAppendedLogLimit, "DIAGNOSTIC_LOG_KEEP=1", true, false},
        {qd::kAppendedLogLimit + 1, "DIAGNOSTIC_LOG_KEEP=1", false, true},
        {qd::kAppendedLogLimit + 1, "DIAGNOSTIC_LOG_KEEP=0", false, false},
        {100, "DIAGNOSTIC_LOG_KEEP=0", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + ", " + c.keep);
        ResetState();
        WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_LOG_APPEND=1", c.keep});
        const std::string head = "01/02/26 10:00:01 TRACE    1, old.cpp, line 1. MESSAGE: ";
        std::string old = head + std::string(c.size - head.size() - 1, 'o') + "\n";
        ASSERT_EQ(old.size(), c.size);
        WriteFile(LogPath(), old);
        ASSERT_TRUE(QDDebugInit(false));
        const std::string log = ReadFile(LogPath());
        EXPECT_EQ(log.compare(0, old.size(), old) == 0, c.appended);
        EXPECT_EQ(FileExists(kept), c.kept);
        if (c.kept) {
            EXPECT_EQ(ReadFile(kept), old);
        }
        // Whatever came before it, the start's own lines: the header and the run's notice.
        const std::vector<std::string> lines = Lines(log.substr(c.appended ? old.size() : 0));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], qd::kLogHeaderTitle);
        EXPECT_NE(lines[3].find("NOTICE    0, .\\qddebug, line 0. MESSAGE: Started by process "),
                  std::string::npos);
        RemoveFile(kept);
    }
}

TEST(Init, ReleaseNoticeIsShownUntilOneInitialisationSucceeds) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    qdtest::RemoveFile(LogPath());
    // A directory where the log should be makes the first attempts fail at the log file.
    ASSERT_TRUE(qdtest::CreateDir(LogPath()));
    EXPECT_FALSE(QDDebugInit(false));
    EXPECT_FALSE(QDDebugInit(false));
    // Both failed attempts showed the notice, so it comes before the log is opened and is not
    // marked as shown by a failure.
    EXPECT_EQ(NoticesIn(script), 2);
    ASSERT_TRUE(qdtest::DeleteDir(LogPath()));
    EXPECT_TRUE(QDDebugInit(false));
    EXPECT_TRUE(QDDebugInit(false));
    // The first success shows it a third time; the second success adds none.
    EXPECT_EQ(NoticesIn(script), 3);
    ASSERT_FALSE(script.boxes.empty());
    EXPECT_EQ(script.boxes[0].title, "Quadrel Diagnostic Library");
    EXPECT_EQ(script.boxes[0].style, p::kMbIconInformation);
}

TEST(Init, LogThatCannotBeCreatedIsReportedAtItsLine) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "EXCLUDE_LINE=x.cpp,1"});
    ASSERT_TRUE(qdtest::CreateDir(LogPath()));
    EXPECT_FALSE(QDDebugInit(false));
    // The enable flag and the lists are loaded, the mode is not, nothing is initialised.
    EXPECT_TRUE(g_bQDDebugEnable);
    EXPECT_STREQ(St().excludeLine.text, "x.cpp,1");
    EXPECT_EQ(QDDebugGetAssertMode(), 0);
    EXPECT_FALSE(St().initialized);
    ASSERT_EQ(script.boxes.size(), 2u);  // the notice, then the report
    const std::string& report = script.boxes[1].text;
    EXPECT_NE(report.find("*** Critical Assertion Falied! ***"), std::string::npos);
    // The location is a fixed pair in the report, not a place in this test. 742 marks the log
    // failure, as 624 marks the profile failure in the next case.
    EXPECT_NE(report.find("File: .\\qddebug\nLine: 742\n"), std::string::npos) << report;
    // Only the text up to the error is compared; what the system reports after it is left open.
    EXPECT_NE(report.find("Expression: Can't open log file " + LogPath() + ", because of error: "),
              std::string::npos)
        << report;
}

TEST(Init, ProfileThatCannotBeWrittenFailsAtItsLine) {
    QD_IN_CHILD();
    Script script;
    ASSERT_TRUE(qdtest::CreateDir(IniPath()));
    EXPECT_FALSE(QDDebugInit(false));
    EXPECT_FALSE(St().initialized);
    EXPECT_TRUE(script.boxes.empty());  // the engine is still disabled: silent
    // The profile step comes first, so its failure must leave the log uncreated.
    EXPECT_FALSE(qdtest::FileExists(LogPath()));
    // The paths were found before the failure, so the getters return them.
    EXPECT_EQ(std::string(QDDebugGetLogFileName()), LogPath());
    // Once enabled (as after an earlier successful read), the report is shown.
    g_bQDDebugEnable = true;
    EXPECT_FALSE(QDDebugInit(false));
    // One box only, the report: the release notice is not reached when the profile step fails.
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_NE(script.boxes[0].text.find("Line: 624\n\nExpression: Can't init debug profile\n"),
              std::string::npos)
        << script.boxes[0].text;
}

TEST(Init, PathGettersInitialiseOnDemand) {
    QD_IN_CHILD();
    Script script;
    // Nothing has been initialised yet; this call does it, and the files checked below are its
    // effect.
    const char* log = QDDebugGetLogFileName();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::string(log), LogPath());
    EXPECT_EQ(std::string(QDDebugGetIniFileName()), IniPath());
    // Both sides are const char pointers, so this compares addresses, not text: repeated calls
    // must return the same storage.
    EXPECT_EQ(QDDebugGetIniFileName(), QDDebugGetIniFileName());  // the library's own field
    EXPECT_TRUE(qdtest::FileExists(IniPath()));
    EXPECT_TRUE(qdtest::FileExists(LogPath()));
    EXPECT_EQ(std::string(St().modulePath), ExePath());
}

TEST(Init, AccessorsNeverInitialise) {
    QD_IN_CHILD();
    Script script;
    EXPECT_EQ(QDDebugGetMessagesCount(), 0);
    EXPECT_EQ(QDDebugGetAssertMode(), 0);
    EXPECT_FALSE(QDDebugGetEnable());
    EXPECT_FALSE(QDDebugGetTraceNotify());
    QDDebugSetTraceNotify(true);
    EXPECT_TRUE(QDDebugGetTraceNotify());
    // An initialisation would have created the profile from the template, so its absence shows
    // that none of the calls above started one.
    EXPECT_FALSE(qdtest::FileExists(IniPath()));
    EXPECT_FALSE(St().initialized);
}

TEST(Init, SetEnableWritesOnlyWhenTheValueChanges) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    QDDebugSetEnable(true);  // initialises first, then writes
    EXPECT_TRUE(g_bQDDebugEnable);
    EXPECT_EQ(ProfileInt("DIAGNOSTIC_ENABLE"), 1);
    // Edited behind the library's back: a second identical call must not write again.
    p::ProfileWriteString("DIAGNOSTIC_OPTIONS", "DIAGNOSTIC_ENABLE", "7", IniPath().c_str());
    QDDebugSetEnable(true);
    // The 7 survives because the new value is compared with the flag in memory, not with the file.
    EXPECT_EQ(ProfileInt("DIAGNOSTIC_ENABLE"), 7);
    QDDebugSetEnable(false);
    // A real change writes again and replaces the 7.
    EXPECT_EQ(ProfileInt("DIAGNOSTIC_ENABLE"), 0);
}

TEST(Init, SetAssertModeWritesAllButNotificationMode) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    QDDebugSetAssertMode(MODE_NOTIFY);
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_NOTIFY);
    // Notification mode lives in memory only; the profile keeps its 1.
    EXPECT_EQ(ProfileInt("DIAGNOSTIC_MODE"), 1);
    QDDebugSetAssertMode(1);
    EXPECT_EQ(ProfileInt("DIAGNOSTIC_MODE"), 1);
    // The file has to change along with the state: with 1 still in the profile, a later merge
    // would turn 2 into 3.
    QDDebugSetAssertMode(2);
    EXPECT_EQ(ProfileInt("DIAGNOSTIC_MODE"), 2);
    EXPECT_EQ(QDDebugGetAssertMode(), 2);  // the re-read merges only the bits just written
}

TEST(Init, NoHostModuleLeavesTheRegistryToDecide) {
    QD_IN_CHILD();
    Script script;
    ASSERT_TRUE(QDDebugInit(false));
    // This program has not loaded a host module in this case, so the binding finds none.
    EXPECT_EQ(St().host.module, nullptr);
    EXPECT_FALSE(qd::HostRunningWindows95());
    // The expected value comes from the same platform query, so the case holds whether or not the
    // machine has a debugger registered.
    EXPECT_EQ(St().jitDebuggerPresent, p::JitDebuggerRegistered());
}
