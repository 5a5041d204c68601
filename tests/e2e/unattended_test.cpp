// A run nobody watches (DIAGNOSTIC_UNATTENDED=1) of the shipped library, where a person could
// see and answer every box: on POSIX with a terminal, or with a display of the case's own on
// which the real dialog program (zenity, kdialog) would show the boxes; on Win32 with the real
// message box, which the driver would find and press. No box comes: the release-build notice,
// the dialog in dialog mode, a critical error and the library's own reports are told on
// standard error (and on Win32 the debugger output) and logged as lines of their kind, and the
// run ends by itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#include "child.h"
#include "e2e_support.h"
#include "files.h"

#ifdef _WIN32
#include "debug_string_recorder.h"
#else
#include "desktop.h"
#endif

namespace {

const char kSite[] = "e2e_case.cpp";
const char kWhy[] = "(unattended: DIAGNOSTIC_UNATTENDED=1; answered ";

enum class Trouble {
    kNone,
    kLogCannotStart,     // a directory in the log's place from the start: the report of line 742
    kLineCannotBeAdded,  // the log replaced by a directory after the start: line 1258
};

struct Row {
    const char* name;
    Trouble trouble;
};

const Row kRows[] = {
    {"EveryKindOfBox", Trouble::kNone},
    {"LogCannotStart", Trouble::kLogCannotStart},
    {"LineCannotBeAdded", Trouble::kLineCannotBeAdded},
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

std::string LogText(const std::string& dir) {
    return "Can't open log file " + dir + e2e::kLog + ", because of error: ";
}

// What the told boxes of a row are, in order: the title, the text up to the error code (a
// report's code differs by platform), and the answer.
std::vector<std::string> ToldBoxes(const Row& row, const std::string& exe, const std::string& dir) {
    const std::string title = std::string(e2e::kBoxTitle) + "\n";
    // The notice is one line: the title, its text and the answer.
    const std::string notice =
        std::string(e2e::kBoxTitle) + ": " + e2e::kReleaseNotice + " " + kWhy + "OK)\n";
    switch (row.trouble) {
        case Trouble::kNone:
            return {
                notice,
                title + e2e::DialogText(false, exe, kSite, 10, "x > 0") + "\n" + kWhy + "Ignore)\n",
                title + e2e::DialogText(true, exe, kSite, 11, "fatal") + "\n" + kWhy + "Ignore)\n"};
        case Trouble::kLogCannotStart:
            return {notice, title + "*** Critical Assertion Falied! ***\nProgram: " + exe +
                                "\nFile: .\\qddebug\nLine: 742\n\nExpression: " + LogText(dir)};
        case Trouble::kLineCannotBeAdded:
            return {
                notice,
                title + e2e::DialogText(false, exe, kSite, 12, "lost") + "\n" + kWhy + "Ignore)\n",
                title + "*** Critical Assertion Falied! ***\nProgram: " + exe +
                    "\nFile: .\\qddebug\nLine: 1258\n\nExpression: " + LogText(dir)};
    }
    return {};
}

// Checks that text holds the told boxes, one after the other.
void ExpectToldInOrder(const std::string& text, const std::vector<std::string>& boxes) {
    std::size_t from = 0;
    for (const std::string& box : boxes) {
        const std::size_t found = text.find(box, from);
        EXPECT_NE(found, std::string::npos) << "not told, or not in order:\n" << box;
        if (found != std::string::npos) from = found + box.size();
    }
}

void Reports(const Row& row) {
    const std::string dir = qdtest::ExeDir();
    if (row.trouble == Trouble::kLogCannotStart) {
        EXPECT_FALSE(QDDebugInit(false));
        return;
    }
    if (row.trouble == Trouble::kLineCannotBeAdded) {
        ASSERT_TRUE(QDDebugInit(false));
        qdtest::RemoveFile(dir + e2e::kLog);
        ASSERT_TRUE(qdtest::CreateDir(dir + e2e::kLog));
        QDDebugLine(kSite, 12, "lost", KIND_ASSERT);
        return;
    }
    QDDebugLine(kSite, 10, "x > 0", KIND_ASSERT);
    QDDebugLine(kSite, 11, "fatal", KIND_CRITICAL);
    QDDebugLogLine(kSite, 99, "continued", KIND_TRACE);
}

// The child: the profile, the reports, and on Win32 what an attached debugger would have read.
void RunChildSide(const Row& row) {
    const std::string dir = qdtest::ExeDir();
    qdtest::WriteFile(dir + e2e::kIni,
                      "[DIAGNOSTIC_OPTIONS]\nDIAGNOSTIC_ENABLE=1\nDIAGNOSTIC_MODE=2\n"
                      "DIAGNOSTIC_UNATTENDED=1\n");
    if (row.trouble == Trouble::kLogCannotStart) {
        ASSERT_TRUE(qdtest::CreateDir(dir + e2e::kLog));
    }
#ifdef _WIN32
    qdtest::DebugStringRecorder debugger;
    Reports(row);
    std::string heard;
    for (const std::string& text : debugger.texts()) heard += text;
    ExpectToldInOrder(heard, ToldBoxes(row, qdtest::ExePath(), dir));
#else
    Reports(row);
#endif
}

// Runs the row in a child that a person could answer, on the terminal or with desktop naming
// the dialog program; nobody answers, and nothing needs to.
void CheckRow(const Row& row, const std::string& desktop) {
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    launch.desktop = desktop;
    // A box that came would be answered and seen: the notice's OK, then Ignore for the rest.
    launch.answers = {e2e::Button::kOk, e2e::Button::kIgnore, e2e::Button::kIgnore,
                      e2e::Button::kIgnore};
    const e2e::Outcome o = e2e::RunAnswering(launch);
    SCOPED_TRACE(o.transcript);

    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(o.boxes.empty()) << o.boxes[0].text;
    EXPECT_EQ(o.extraBoxes, 0);
    EXPECT_EQ(o.windowsLeft, 0);
    ExpectToldInOrder(o.transcript, ToldBoxes(row, launch.exe, dir));

    if (row.trouble != Trouble::kNone) {
        // Nothing was made of the reports in the log's place, which is as the case left it.
        EXPECT_TRUE(qdtest::DeleteDir(dir + e2e::kLog));
        return;
    }
    std::string problem;
    const std::vector<std::string> logged =
        e2e::LogEntries(qdtest::ReadFile(dir + e2e::kLog), &problem);
    EXPECT_EQ(problem, "");
    const std::vector<std::string> expected = {
        std::string("NOTICE    0, .\\qddebug, line 0. MESSAGE: ") + e2e::kReleaseNotice +
            " Program: " + launch.exe,
        std::string("ASSERT    1, ") + kSite + ", line 10. MESSAGE: x > 0",
        std::string("CRITICAL ERROR    2, ") + kSite + ", line 11. MESSAGE: fatal",
        std::string("TRACE    2, ") + kSite + ", line 99. MESSAGE: continued",
    };
    EXPECT_EQ(logged, expected);
}

class Unattended : public ::testing::TestWithParam<Row> {
protected:
    void Check(const std::string& desktop) {
        if (qdtest::InChild()) {
            RunChildSide(GetParam());
            return;
        }
#ifndef _WIN32
        if (!desktop.empty()) {
            const std::string missing = e2e::DesktopMissing(desktop);
            if (!missing.empty()) GTEST_SKIP() << missing;
        }
#endif
        CheckRow(GetParam(), desktop);
    }
};

// POSIX: a controlling terminal the driver would answer; Win32: the real message box.
TEST_P(Unattended, NoBoxWhereAPersonCouldAnswerOne) { Check(""); }

#ifndef _WIN32
TEST_P(Unattended, NoWindowOnADisplayWithZenity) { Check("zenity"); }
TEST_P(Unattended, NoWindowOnADisplayWithKdialog) { Check("kdialog"); }
#endif

std::string RowName(const ::testing::TestParamInfo<Row>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Runs, Unattended, ::testing::ValuesIn(kRows), RowName);

}  // namespace
