// The assertion dialog of the shipped library, answered through the real box: every answer row
// (Ignore, Retry with and without a debugger, Abort then Yes or No, for assertions and critical
// errors), each in a child process, with the texts the person sees and what the program does
// afterwards: whether it goes on, what it logs, how it ends.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#ifndef _WIN32
#include "desktop.h"
#endif
#include "child.h"
#include "e2e_support.h"
#include "files.h"

#ifdef _WIN32
#include "breakpoint_counter.h"
#endif

namespace {

using e2e::Button;

const char kSite[] = "e2e_case.cpp";

// What the child does after its first report, to show what the answer changed.
enum class After {
    kNothing,
    kLocationRedirected,  // the same critical location again (logged), then another (shown)
    kAllRedirected,       // the mode is 1 now: a later assertion is only logged
};

struct Row {
    const char* name;
    int mode;                     // DIAGNOSTIC_MODE of the profile
    int kind;                     // of the first report, from line 10
    std::vector<Button> answers;  // after the release-build notice
    bool debugger;
    bool detachBeforeLast;  // POSIX: the debugger has gone by the last answer
    After after;
    int status;
    int traps;
    std::vector<std::string> followUps;  // texts of the boxes after the first dialog
    std::vector<std::string> logged;     // log entries without their date and time
    bool attachBeforeLast = false;       // POSIX: a debugger is attached by the last answer
};

const char kContinued[] = "e2e_case.cpp, line 99. MESSAGE: continued";

const Row kRows[] = {
    {"Ignore",
     2,
     KIND_ASSERT,
     {Button::kIgnore},
     false,
     false,
     After::kNothing,
     0,
     0,
     {},
     {std::string("TRACE    1, ") + kContinued}},
    {"RetryWithoutDebugger",
     2,
     KIND_ASSERT,
     {Button::kRetry, Button::kOk},
     false,
     false,
     After::kNothing,
     0,
     0,
     {e2e::kNoDebugger},
     {std::string("TRACE    1, ") + kContinued}},
    {"RetryWithDebugger",
     2,
     KIND_ASSERT,
     {Button::kRetry},
     true,
     false,
     After::kNothing,
     0,
     1,
     {},
     {std::string("TRACE    1, ") + kContinued}},
    {"AbortYesCritical",
     1,
     KIND_CRITICAL,
     {Button::kAbort, Button::kYes, Button::kIgnore},
     false,
     false,
     After::kLocationRedirected,
     0,
     0,
     {e2e::kRedirectThis, "critical at 20"},
     {"CRITICAL ERROR    2, e2e_case.cpp, line 10. MESSAGE: again",
      std::string("TRACE    3, ") + kContinued}},
    {"AbortYesAssert",
     2,
     KIND_ASSERT,
     {Button::kAbort, Button::kYes},
     false,
     false,
     After::kAllRedirected,
     0,
     0,
     {e2e::kRedirectAll},
     {"ASSERT    2, e2e_case.cpp, line 30. MESSAGE: later",
      std::string("TRACE    2, ") + kContinued}},
    {"AbortNoAssert",
     2,
     KIND_ASSERT,
     {Button::kAbort, Button::kNo},
     false,
     false,
     After::kNothing,
     3,
     0,
     {e2e::kRedirectAll},
     {}},
    {"AbortNoCritical",
     1,
     KIND_CRITICAL,
     {Button::kAbort, Button::kNo},
     false,
     false,
     After::kNothing,
     3,
     0,
     {e2e::kRedirectThis},
     {}},
#ifdef _WIN32
    // A box closed without any of its buttons gives a result none of the rows handle.
    {"ClosedWithoutAnswer",
     2,
     KIND_ASSERT,
     {Button::kClose},
     false,
     false,
     After::kNothing,
     3,
     0,
     {},
     {}},
#else
    // A debugger that was there at the start but has gone by the Retry: noted, and the program
    // goes on.
    {"RetryAfterDebuggerLeft",
     2,
     KIND_ASSERT,
     {Button::kRetry},
     true,
     true,
     After::kNothing,
     0,
     0,
     {},
     {std::string("TRACE    1, ") + kContinued}},
    // No debugger at the start, one attached (as the hint says, gdb -p) before Retry: it takes
    // the break.
    {"RetryAfterDebuggerAttached",
     2,
     KIND_ASSERT,
     {Button::kRetry},
     false,
     false,
     After::kNothing,
     0,
     1,
     {},
     {std::string("TRACE    1, ") + kContinued},
     true},
#endif
};

// Cases are named by their row in test listings.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class Dialog : public ::testing::TestWithParam<Row> {};

// The child: the profile, the report, what follows, and a last line that shows it went on.
void RunChildSide(const Row& row) {
    e2e::WriteProfile(qdtest::ExeDir(), 1, row.mode);
#ifdef _WIN32
    qdtest::BreakpointCounter debugger;
    ASSERT_TRUE(debugger.installed());
#endif
    QDDebugLine(kSite, 10, row.kind == KIND_CRITICAL ? "critical at 10" : "x > 0", row.kind);
    if (row.after == After::kLocationRedirected) {
        EXPECT_TRUE(QDDebugIsLineForceToLog(kSite, 10));
        QDDebugLine(kSite, 10, "again", KIND_CRITICAL);
        QDDebugLine(kSite, 20, "critical at 20", KIND_CRITICAL);
    } else if (row.after == After::kAllRedirected) {
        EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);
        QDDebugLine(kSite, 30, "later", KIND_ASSERT);
    }
    QDDebugLogLine(kSite, 99, "continued", KIND_TRACE);
#ifdef _WIN32
    EXPECT_EQ(debugger.breakpoints(), row.traps);
#endif
}

#ifndef _WIN32
// The icon each box shows on the desktop: the Win32 box's for its style.
std::string IconOf(const std::string& text) {
    if (text == e2e::kReleaseNotice) return "dialog-information";
    if (text == e2e::kNoDebugger) return "";
    if (text == e2e::kRedirectThis || text == e2e::kRedirectAll) return "dialog-question";
    return "dialog-error";
}
#endif

// Runs the row in a child and answers its boxes: on the terminal, or with desktop naming the
// dialog program, in its windows on an X display of the case's own.
void CheckRow(const Row& row, const std::string& desktop) {
    std::string dir;
    e2e::Launch launch;
    launch.desktop = desktop;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    launch.answers = {Button::kOk};
    launch.answers.insert(launch.answers.end(), row.answers.begin(), row.answers.end());
    launch.debugger = row.debugger;
    launch.detachBeforeLast = row.detachBeforeLast;
    launch.attachBeforeLast = row.attachBeforeLast;
    const e2e::Outcome o = e2e::RunAnswering(launch);
    SCOPED_TRACE(o.transcript);

    EXPECT_EQ(o.status, row.status);
    EXPECT_EQ(o.extraBoxes, 0);
#ifndef _WIN32
    EXPECT_EQ(o.traps, row.traps);
    if (row.detachBeforeLast) {
        EXPECT_NE(o.transcript.find("No debugger attached; continuing"), std::string::npos);
    }
    // After the notice, the way to attach a debugger to the child.
    const bool noticed =
        !row.followUps.empty() && row.followUps[0] == std::string(e2e::kNoDebugger);
    EXPECT_EQ(std::regex_search(o.transcript,
                                std::regex("No debugger is attached to process ([0-9]+)\\. To "
                                           "attach one: gdb -p \\1\r?\n")),
              noticed);
#endif
    ASSERT_EQ(o.boxes.size(), launch.answers.size());
    EXPECT_EQ(o.boxes[0].text, e2e::kReleaseNotice);
    EXPECT_EQ(o.boxes[0].buttons, e2e::kOkOnly);
    const bool critical = row.kind == KIND_CRITICAL;
    EXPECT_EQ(o.boxes[1].text, e2e::DialogText(critical, launch.exe, kSite, 10,
                                               critical ? "critical at 10" : "x > 0"));
    EXPECT_EQ(o.boxes[1].buttons, e2e::kAbortRetryIgnore);
    ASSERT_EQ(o.boxes.size(), 2 + row.followUps.size());
    for (std::size_t i = 0; i < row.followUps.size(); ++i) {
        const e2e::Box& box = o.boxes[2 + i];
        if (row.followUps[i] == std::string("critical at 20")) {
            EXPECT_EQ(box.text, e2e::DialogText(true, launch.exe, kSite, 20, "critical at 20"));
            EXPECT_EQ(box.buttons, e2e::kAbortRetryIgnore);
        } else {
            EXPECT_EQ(box.text, row.followUps[i]);
            EXPECT_EQ(box.buttons, box.text == e2e::kNoDebugger ? e2e::kOkOnly : e2e::kYesNo);
        }
    }

    std::string problem;
    EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(dir + e2e::kLog), &problem), row.logged);
    EXPECT_EQ(problem, "");
    if (row.after == After::kAllRedirected) {
        const std::vector<std::string> profile = qdtest::Lines(qdtest::ReadFile(dir + e2e::kIni));
        int modeLines = 0;
        for (const std::string& line : profile) {
            if (line.rfind("DIAGNOSTIC_MODE", 0) == 0) {
                ++modeLines;
                EXPECT_EQ(line, "DIAGNOSTIC_MODE=1");
            }
        }
        EXPECT_EQ(modeLines, 1);
    }
#ifndef _WIN32
    if (!desktop.empty()) {
        for (const e2e::Box& box : o.boxes) EXPECT_EQ(box.icon, IconOf(box.text)) << box.text;
        EXPECT_EQ(o.windowsLeft, 0);
    }
#endif
}

TEST_P(Dialog, AnsweredThroughTheRealBox) {
    if (qdtest::InChild()) {
        RunChildSide(GetParam());
        return;
    }
    CheckRow(GetParam(), "");
}

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Answers, Dialog, ::testing::ValuesIn(kRows), RowName);

#ifndef _WIN32
// The same rows through the real Linux box: the dialog program's window on an X display of the
// case's own, pressed with the keyboard. Skipped, with the reason, where the programs are not
// installed.
class DialogOnDesktop : public ::testing::TestWithParam<Row> {
protected:
    void Check(const std::string& program) {
        if (qdtest::InChild()) {
            RunChildSide(GetParam());
            return;
        }
        const std::string missing = e2e::DesktopMissing(program);
        if (!missing.empty()) GTEST_SKIP() << missing;
        CheckRow(GetParam(), program);
    }
};

TEST_P(DialogOnDesktop, Zenity) { Check("zenity"); }
TEST_P(DialogOnDesktop, Kdialog) { Check("kdialog"); }

INSTANTIATE_TEST_SUITE_P(Answers, DialogOnDesktop, ::testing::ValuesIn(kRows), RowName);
#endif

}  // namespace
