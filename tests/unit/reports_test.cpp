// The library's own failure reports: every answer to one carried out, whichever export raised
// it on whichever floor, and the box of a report waiting with no lock of the library held but
// stateLock.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "fixture.h"
#include "platform/platform.h"

using namespace qdtest;
namespace p = qd::platform;

namespace {

// A log that cannot be appended to: the next line raises the report of line 1258.
void BreakTheLog() {
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ASSERT_TRUE(QDDebugInit(false));
    RemoveFile(LogPath());
    ASSERT_TRUE(CreateDir(LogPath()));
}

}  // namespace

TEST(Reports, EveryAnswerIsCarriedOut) {
    QD_IN_CHILD();
    const struct Row {
        const char* name;
        bool jit;
        std::initializer_list<int> answers;
        std::size_t boxes;
        int breaks;
        bool endsProcess;
        bool forcedToLog;
    } rows[] = {
        {"ignore", true, {p::kIdIgnore}, 1, 0, false, false},
        {"retry", true, {p::kIdRetry}, 1, 1, false, false},
        {"retry without debugger", false, {p::kIdRetry}, 2, 0, false, false},
        {"abort, yes", true, {p::kIdAbort, p::kIdYes}, 2, 0, false, true},
        {"abort, no", true, {p::kIdAbort, p::kIdNo}, 2, 0, true, false},
        {"box failed", true, {0}, 1, 0, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Script script;
        ResetState();
        BreakTheLog();
        St().jitDebuggerPresent = r.jit;
        script.boxes.clear();
        script.Answer(r.answers);
        QDDebugLogLine("a.cpp", 1, "lost", KIND_ASSERT);
        ASSERT_EQ(script.boxes.size(), r.boxes);
        EXPECT_NE(script.boxes[0].text.find("File: .\\qddebug\nLine: 1258\n"), std::string::npos);
        EXPECT_EQ(script.breaks, r.breaks);
        EXPECT_EQ(script.endings,
                  r.endsProcess ? std::vector<unsigned>{3} : std::vector<unsigned>{});
        // Abort, then Yes redirects the report's own line, nothing else: the mode stays.
        EXPECT_EQ(QDDebugIsLineForceToLog(".\\qddebug", 1258), r.forcedToLog);
        EXPECT_FALSE(QDDebugIsLineForceToLog("a.cpp", 1));
        EXPECT_EQ(QDDebugGetAssertMode(), 1);
        ASSERT_TRUE(DeleteDir(LogPath()));
    }
}

// A report is raised below the exports (the profile's at initialisation, the log's at its start
// and at a line) and its answer handed up: whichever export it came through, the answer is
// carried out before the export returns, as where the report was raised.
TEST(Reports, TheAnswerIsCarriedOutWhicheverExportRaisedTheReport) {
    QD_IN_CHILD();
    enum class Fault { kProfile, kLogStart, kLogLine };
    const struct Entry {
        const char* name;
        Fault fault;
        int line;    // the report's
        bool first;  // raised by the first initialisation, which looks for a debugger itself
        void (*call)();
    } entries[] = {
        {"QDDebugInit", Fault::kProfile, 624, false, [] { QDDebugInit(false); }},
        {"QDDebugSetAssertMode", Fault::kProfile, 624, false, [] { QDDebugSetAssertMode(2); }},
        {"QDDebugLine in mode 0", Fault::kProfile, 624, false,
         [] { QDDebugLine("a.cpp", 1, "x", KIND_ASSERT); }},
        {"QDDebugGetIniFileName", Fault::kProfile, 624, true, [] { QDDebugGetIniFileName(); }},
        {"QDDebugGetLogFileName", Fault::kProfile, 624, true, [] { QDDebugGetLogFileName(); }},
        {"QDDebugSetEnable", Fault::kProfile, 624, true, [] { QDDebugSetEnable(true); }},
        {"QDDebugInit, restarting", Fault::kLogStart, 742, false, [] { QDDebugInit(true); }},
        {"QDDebugLine, logged", Fault::kLogLine, 1258, false,
         [] { QDDebugLine("a.cpp", 1, "x", KIND_ASSERT); }},
        {"QDDebugTraceEx", Fault::kLogLine, 1258, false, [] { QDDebugTraceEx("a.cpp", 1, "x"); }},
        {"QDDebugLogLine", Fault::kLogLine, 1258, false,
         [] { QDDebugLogLine("a.cpp", 1, "x", KIND_ASSERT); }},
    };
    const struct Act {
        const char* name;
        std::initializer_list<int> answers;
        int breaks;
        bool endsProcess;
        bool forcedToLog;
    } acts[] = {
        {"retry", {p::kIdRetry}, 1, false, false},
        {"abort, yes", {p::kIdAbort, p::kIdYes}, 0, false, true},
        {"abort, no", {p::kIdAbort, p::kIdNo}, 0, true, false},
    };
    for (const Entry& e : entries) {
        for (const Act& a : acts) {
            // Whether the first initialisation finds a debugger is the machine's.
            if (e.first && a.breaks > 0) continue;
            SCOPED_TRACE(std::string(e.name) + ", " + a.name);
            Script script;
            ResetState();
            RemoveFile(IniPath());
            if (!e.first) {
                WriteProfile({"DIAGNOSTIC_ENABLE=1", e.fault == Fault::kProfile
                                                         ? "DIAGNOSTIC_MODE=0"
                                                         : "DIAGNOSTIC_MODE=1"});
                ASSERT_TRUE(QDDebugInit(false));
                St().jitDebuggerPresent = true;
            }
            const std::string broken = e.fault == Fault::kProfile ? IniPath() : LogPath();
            RemoveFile(broken);
            ASSERT_TRUE(CreateDir(broken));
            g_bQDDebugEnable = true;  // as after an earlier successful read: the report is shown
            script.boxes.clear();
            script.Answer(a.answers);
            e.call();
            ASSERT_EQ(script.boxes.size(), a.answers.size());
            EXPECT_NE(script.boxes[0].text.find(
                          "File: .\\qddebug\nLine: " + std::to_string(e.line) + "\n"),
                      std::string::npos)
                << script.boxes[0].text;
            EXPECT_EQ(script.breaks, a.breaks);
            EXPECT_EQ(script.endings,
                      a.endsProcess ? std::vector<unsigned>{3} : std::vector<unsigned>{});
            EXPECT_EQ(QDDebugIsLineForceToLog(".\\qddebug", e.line), a.forcedToLog);
            ASSERT_TRUE(DeleteDir(broken));
        }
    }
}

// The profile that cannot be started is reported once its lock is given back: another thread
// (or process) may take the profile lock while the box waits for a person.
TEST(Reports, TheProfileLockIsFreeWhileTheReportWaits) {
    QD_IN_CHILD();
    Script script;
    ASSERT_TRUE(CreateDir(IniPath()));
    g_bQDDebugEnable = true;  // as after an earlier successful read: the report is shown
    std::thread taker;
    std::future<void> taken;
    bool takenInTime = false;
    script.WhileShown([&] {
        std::promise<void> done;
        taken = done.get_future();
        taker = std::thread([done = std::move(done)]() mutable {
            p::ProfileUnlock(p::ProfileLock(IniPath().c_str()));
            done.set_value();
        });
        // A deadline against a hang: a lock still held would never be had before the answer.
        takenInTime = taken.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    EXPECT_FALSE(QDDebugInit(false));
    taker.join();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_NE(script.boxes[0].text.find("Line: 624\n"), std::string::npos);
    EXPECT_TRUE(takenInTime);
}
