// QDDebugLine end to end on the real backend with the box scripted: the routes by kind, mode
// and forcing, the counter, lazy initialisation, traces, and several threads at once.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

using namespace qdtest;
namespace p = qd::platform;

namespace {

const char kNotice[] = "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!";

void InitEnabled(int profileMode) {
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=" + std::to_string(profileMode)});
    ASSERT_TRUE(QDDebugInit(false));
}

// Boxes other than the release notice.
int DialogsIn(const Script& script) {
    int n = 0;
    for (const Box& b : script.boxes) n += b.text != kNotice ? 1 : 0;
    return n;
}

}  // namespace

TEST(Dispatch, RouteTable) {
    QD_IN_CHILD();
    struct Row {
        int kind;
        int mode;
        bool forced;
        bool logged;
        bool shown;
    };
    const Row rows[] = {
        // Not forced: the route table by kind and mode.
        {KIND_CRITICAL, 1, false, false, true},
        {KIND_CRITICAL, 2, false, false, true},
        {KIND_CRITICAL, 3, false, false, true},
        {KIND_CRITICAL, 0, false, false, true},
        {KIND_ASSERT, 1, false, true, false},
        {KIND_ASSERT, 2, false, false, true},
        {KIND_ASSERT, 3, false, true, true},
        {KIND_ASSERT, 0, false, false, false},
        {7, 1, false, true, false},
        {7, 2, false, false, true},
        {7, 3, false, true, true},
        {-1, 0, false, false, false},
        {KIND_TRACE, 1, false, true, false},
        {KIND_TRACE, 2, false, true, false},
        {KIND_TRACE, 3, false, true, false},
        {KIND_TRACE, 0, false, true, false},
        // Critical messages with the 4 and 1 bits: logged instead of shown, or both.
        {KIND_CRITICAL, 5, false, true, false},
        {KIND_CRITICAL, 7, false, true, true},
        // Forced: every kind is logged and nothing is shown.
        {KIND_CRITICAL, 2, true, true, false},
        {KIND_CRITICAL, 0, true, true, false},
        {KIND_ASSERT, 2, true, true, false},
        {KIND_ASSERT, 0, true, true, false},
        {KIND_TRACE, 2, true, true, false},
        {7, 3, true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("kind " + std::to_string(r.kind) + " mode " + std::to_string(r.mode) +
                     (r.forced ? " forced" : ""));
        Script script;
        ResetState();
        InitEnabled(0);
        St().assertMode = r.mode;
        if (r.forced) QDDebugSetLineForceToLog("c:\\src\\r.cpp", 10, true);
        QDDebugLine("c:\\src\\r.cpp", 10, "cond", r.kind);
        std::vector<std::string> log = LogMessages();
        EXPECT_EQ(log.size(), r.logged ? 1u : 0u);
        EXPECT_EQ(DialogsIn(script), r.shown ? 1 : 0);
        EXPECT_EQ(QDDebugGetMessagesCount(), 1);
        if (r.logged && !log.empty()) {
            EXPECT_NE(log[0].find(" 1, c:\\src\\r.cpp, line 10. MESSAGE: cond"), std::string::npos)
                << log[0];
        }
    }
}

TEST(Dispatch, CounterRules) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "EXCLUDE_LINE=x.cpp,5"});
    QDDebugLine("a.cpp", 1, "off", KIND_ASSERT);  // initialises lazily; disabled: nothing
    EXPECT_EQ(QDDebugGetMessagesCount(), 0);
    EXPECT_TRUE(St().initialized);

    QDDebugSetEnable(true);
    QDDebugLine("a.cpp", 1, "first", KIND_ASSERT);
    QDDebugLine("x.cpp", 5, "excluded", KIND_ASSERT);    // counted, not logged
    QDDebugLine(nullptr, 2, "no path", KIND_ASSERT);     // counted, dropped
    QDDebugLine("a.cpp", -1, "no line", KIND_ASSERT);    // counted, dropped
    QDDebugLine("c.cpp", 3, "critical", KIND_CRITICAL);  // shown (answered Ignore), not logged
    QDDebugLine("a.cpp", 4, "after", KIND_ASSERT);
    std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(CounterOf(log[0]), 1);
    EXPECT_EQ(CounterOf(log[1]), 6);
    EXPECT_EQ(QDDebugGetMessagesCount(), 6);
    EXPECT_EQ(DialogsIn(script), 1);

    // Notification mode with no host module: no output, no count, no break.
    QDDebugSetAssertMode(MODE_NOTIFY);
    QDDebugLine("a.cpp", 7, "to host", KIND_CRITICAL);
    QDDebugTrace("to host");
    EXPECT_EQ(QDDebugGetMessagesCount(), 6);
    EXPECT_EQ(LogMessages().size(), 2u);
    EXPECT_EQ(DialogsIn(script), 1);
    EXPECT_EQ(script.breaks, 0);
}

// Two locations taking turns, each reporting twice after every change of the line lists (an
// edit through the exports, a profile read again): each message goes where a fresh look at the
// lists sends it, although the lists' answers for both are kept between messages.
TEST(Dispatch, LocationsTakingTurnsFollowEveryChangeOfTheLists) {
    QD_IN_CHILD();
    Script script;
    enum Route { kDropped, kShown, kLogged };
    const char* const a = "c:\\src\\a.cpp";
    const char* const b = "/src/b.cpp";
    const struct {
        const char* what;
        std::function<void()> act;
        Route a, b;
    } steps[] = {
        {"a excluded by the profile",
         [] {
             WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "EXCLUDE_LINE=a.cpp,1"});
             ASSERT_TRUE(QDDebugInit(false));
         },
         kDropped, kShown},
        {"a enabled", [&] { QDDebugSetLineEnable(a, 1, true); }, kShown, kShown},
        {"b forced to the log", [&] { QDDebugSetLineForceToLog(b, 2, true); }, kShown, kLogged},
        {"b excluded as well", [&] { QDDebugSetLineEnable(b, 2, false); }, kShown, kDropped},
        {"only a included, b no longer forced",
         [&] {
             QDDebugSetLineForceToLog(b, 2, false);
             WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "INCLUDE_LINE=a.cpp,1"});
             ASSERT_TRUE(QDDebugInit(true));
         },
         kShown, kDropped},
        {"no lists",
         [] {
             WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2"});
             ASSERT_TRUE(QDDebugInit(true));
         },
         kShown, kShown},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        for (int i = 0; i < 4; ++i) {
            const bool isA = i % 2 == 0;
            const std::size_t logged = LogMessages().size();
            const int shown = DialogsIn(script);
            QDDebugLine(isA ? a : b, isA ? 1 : 2, "turn", KIND_ASSERT);
            const Route route = LogMessages().size() > logged ? kLogged
                                : DialogsIn(script) > shown   ? kShown
                                                              : kDropped;
            EXPECT_EQ(route, isA ? step.a : step.b) << (isA ? "a" : "b") << " message " << i;
        }
    }
}

TEST(Dispatch, ModeZeroRereadsTheProfileOnEveryMessage) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=0"});
    QDDebugLine("a.cpp", 1, "dropped", KIND_ASSERT);
    EXPECT_EQ(LogMessages().size(), 0u);
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    QDDebugLine("a.cpp", 2, "logged", KIND_ASSERT);
    std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(CounterOf(log[0]), 2);
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);
}

TEST(Dispatch, InitialisationFailureDropsTheMessageSilently) {
    QD_IN_CHILD();
    Script script;
    ASSERT_TRUE(CreateDir(IniPath()));  // the profile cannot be created
    QDDebugLine("a.cpp", 1, "lost", KIND_CRITICAL);
    EXPECT_EQ(QDDebugGetMessagesCount(), 0);
    EXPECT_TRUE(script.boxes.empty());
}

TEST(Dispatch, DialogAnswersChangeLaterRoutes) {
    QD_IN_CHILD();
    Script script;
    InitEnabled(2);
    // Abort then Yes on a critical message: that location is logged from now on.
    script.Answer({p::kIdAbort, p::kIdYes});
    QDDebugLine("c.cpp", 9, "critical", KIND_CRITICAL);
    QDDebugLine("c.cpp", 9, "critical again", KIND_CRITICAL);
    QDDebugLine("d.cpp", 9, "elsewhere", KIND_CRITICAL);
    EXPECT_EQ(DialogsIn(script), 3);  // two boxes for the first, one for the other location
    ASSERT_EQ(LogMessages().size(), 1u);
    EXPECT_NE(LogMessages()[0].find("CRITICAL ERROR"), std::string::npos);
    // Abort then Yes on an assertion: every later assertion is only logged.
    script.Answer({p::kIdAbort, p::kIdYes});
    QDDebugLine("a.cpp", 1, "assert", KIND_ASSERT);
    QDDebugLine("a.cpp", 2, "assert", KIND_ASSERT);
    EXPECT_EQ(DialogsIn(script), 5);
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);
    EXPECT_EQ(LogMessages().size(), 2u);
}

TEST(Trace, RoutesAndFormatting) {
    QD_IN_CHILD();
    Script script;
    InitEnabled(2);
    QDDebugTraceEx("c:\\src\\t.cpp", 12, "loaded %d items from %s", 3, "disk");
    QDDebugTraceEx("c:\\src\\t.cpp", 13, "plain text, no conversions");
    std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].substr(17),
              " TRACE    1, c:\\src\\t.cpp, line 12. MESSAGE: loaded 3 items from disk");
    EXPECT_NE(log[1].find("MESSAGE: plain text, no conversions"), std::string::npos);
    EXPECT_EQ(DialogsIn(script), 0);

    QDDebugTrace("counted only %d", 1);  // line -1 fails the include test
    EXPECT_EQ(QDDebugGetMessagesCount(), 3);
    EXPECT_EQ(LogMessages().size(), 2u);

    // A result of 4096 characters or more is cut to 4095.
    std::string big(5000, 'z');
    QDDebugTraceEx("t.cpp", 14, "%s", big.c_str());
    log = LogMessages();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_NE(log[2].find("MESSAGE: " + std::string(4095, 'z')), std::string::npos);
    EXPECT_EQ(log[2].size(), log[2].find("MESSAGE: ") + 9 + 4095);
    // A null format reports no text.
    QDDebugTraceEx("t.cpp", 15, nullptr);
    EXPECT_EQ(LogMessages().back().substr(LogMessages().back().size() - 9), ", line 15");
}

TEST(Threads, ConcurrentReportsGiveWholeLinesAndConsistentCounters) {
    QD_IN_CHILD();
    Script script;
    InitEnabled(1);
    constexpr int kThreads = 4;
    constexpr int kEach = 300;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::string path = "thread" + std::to_string(t) + ".cpp";
            for (int i = 0; i < kEach; ++i) {
                QDDebugLine(path.c_str(), i, "counted", KIND_ASSERT);
                QDDebugLogLine(path.c_str(), i, "direct", KIND_TRACE);  // no stateLock
                (void)QDDebugGetMessagesCount();
            }
        });
    }
    for (std::thread& th : threads) th.join();
    std::vector<std::string> log = LogMessages();
    ASSERT_EQ(log.size(), 2u * kThreads * kEach);
    std::set<int> counted;
    for (const std::string& line : log) {
        ASSERT_EQ(line.find(". MESSAGE: "), line.rfind(". MESSAGE: ")) << line;
        if (line.find("MESSAGE: counted") != std::string::npos) counted.insert(CounterOf(line));
    }
    // Counting and logging happen under one lock: every counter appears exactly once.
    EXPECT_EQ(counted.size(), static_cast<size_t>(kThreads * kEach));
    EXPECT_EQ(*counted.begin(), 1);
    EXPECT_EQ(*counted.rbegin(), kThreads * kEach);
    EXPECT_EQ(QDDebugGetMessagesCount(), kThreads * kEach);
}
