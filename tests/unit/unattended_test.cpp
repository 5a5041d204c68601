// A run nobody watches (DIAGNOSTIC_UNATTENDED=1): no box is shown, not the release notice, not
// the dialog, not a critical error, not the library's own reports. Each is told without asking
// and answered as a box nobody answers (Ignore, No, OK), and logged as a line of its kind once,
// where the log can take it. The key is read at every initialisation, before the notice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/platform.h"

#ifndef _WIN32
#include <cerrno>

#include "system_call_faults.h"
#endif

using namespace qdtest;
namespace p = qd::platform;

namespace {

const char kNotice[] = "!!!!! DIAGNOSTIC MODE IS ENABLED IN RELEASE BUILD !!!!!";
const char kWhy[] = "unattended: DIAGNOSTIC_UNATTENDED=1";

// The log's message lines without their date and time.
std::vector<std::string> Logged() {
    std::vector<std::string> out;
    for (const std::string& line : LogMessages()) out.push_back(line.substr(18));
    return out;
}

std::string NoticeLine() {
    return std::string("NOTICE    0, .\\qddebug, line 0. MESSAGE: ") + kNotice +
           " Program: " + ExePath();
}

// The first line of a dialog's text, and its line number, as the box would show them.
std::string Told(const Box& box) {
    const std::size_t line = box.text.find("\nLine: ");
    return box.text.substr(0, box.text.find('\n')) +
           (line == std::string::npos
                ? std::string()
                : " " + box.text.substr(line + 7, box.text.find('\n', line + 1) - line - 7));
}

std::vector<std::string> ToldOf(const Script& script) {
    std::vector<std::string> out;
    for (const Box& box : script.told) {
        EXPECT_EQ(box.title, "Quadrel Diagnostic Library");
        EXPECT_EQ(box.why, kWhy);
        out.push_back(Told(box));
    }
    return out;
}

void InitUnattended(int mode) {
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=" + std::to_string(mode),
                  "DIAGNOSTIC_UNATTENDED=1"});
    ASSERT_TRUE(QDDebugInit(false));
}

// A log that cannot be appended to any more.
void BreakTheLog() {
    RemoveFile(LogPath());
    ASSERT_TRUE(CreateDir(LogPath()));
}

}  // namespace

// Every route that would show a box, in every mode that reaches it: told instead, answered so
// that the program goes on, and in the log once (a route that logs already is not logged again
// by its dialog).
TEST(Unattended, EveryBoxIsToldAndTheMessageLoggedOnce) {
    QD_IN_CHILD();
    const char* const kAssertTold = "*** Assertion Falied! *** 10";
    const char* const kCriticalTold = "*** Critical Assertion Falied! *** 10";
    const struct Row {
        const char* name;
        int mode;  // set with QDDebugSetAssertMode after the profile's
        int kind;
        std::vector<std::string> told;  // after the notice
        const char* logged;             // after the notice's line, "" for nothing
    } rows[] = {
        {"assertion, dialog mode", 2, KIND_ASSERT, {kAssertTold}, "ASSERT    1"},
        {"assertion, log and dialog", 3, KIND_ASSERT, {kAssertTold}, "ASSERT    1"},
        {"assertion, log mode", 1, KIND_ASSERT, {}, "ASSERT    1"},
        {"other kind, dialog mode", 2, 9, {kAssertTold}, "ASSERT    1"},
        {"critical, log mode", 1, KIND_CRITICAL, {kCriticalTold}, "CRITICAL ERROR    1"},
        {"critical, dialog mode", 2, KIND_CRITICAL, {kCriticalTold}, "CRITICAL ERROR    1"},
        {"critical, mode 7", 7, KIND_CRITICAL, {kCriticalTold}, "CRITICAL ERROR    1"},
        {"critical, mode 5", 5, KIND_CRITICAL, {}, "CRITICAL ERROR    1"},
        {"trace, dialog mode", 2, KIND_TRACE, {}, "TRACE    1"},
        {"assertion, mode 0", 0, KIND_ASSERT, {}, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Script script;
        ResetState();
        InitUnattended(r.mode == 7 || r.mode == 5 ? 1 : r.mode);
        if (r.mode == 7 || r.mode == 5) QDDebugSetAssertMode(r.mode);
        QDDebugLine("c:\\src\\a.cpp", 10, "x > 0", r.kind);

        EXPECT_TRUE(script.boxes.empty()) << script.boxes[0].text;
        std::vector<std::string> told = {kNotice};
        told.insert(told.end(), r.told.begin(), r.told.end());
        EXPECT_EQ(ToldOf(script), told);
        std::vector<std::string> logged = {NoticeLine()};
        if (r.logged[0] != '\0')
            logged.push_back(std::string(r.logged) + ", c:\\src\\a.cpp, line 10. MESSAGE: x > 0");
        EXPECT_EQ(Logged(), logged);
        EXPECT_EQ(script.breaks, 0);
        EXPECT_TRUE(script.endings.empty());
        EXPECT_FALSE(St().dialogActive);
    }
}

// The dialog is told with the text and style the box would have had, and the notice with its
// own; the answers are the ones nobody gives: the program goes on, and nothing is redirected.
TEST(Unattended, TheToldBoxIsTheBoxThatWouldHaveBeenShown) {
    QD_IN_CHILD();
    Script script;
    InitUnattended(2);
    QDDebugLine("b.cpp", 7, nullptr, KIND_CRITICAL);
    ASSERT_EQ(script.told.size(), 2u);
    EXPECT_EQ(script.told[0].text, kNotice);
    EXPECT_EQ(script.told[0].style, p::kMbIconInformation);
    EXPECT_EQ(script.told[1].text, "*** Critical Assertion Falied! ***\nProgram: " + ExePath() +
                                       "\nFile: b.cpp\nLine: 7\n\nExpression: \n\n"
                                       "(Press Retry to debug the application)\n");
    EXPECT_EQ(script.told[1].style, p::kMbAbortRetryIgnore | p::kMbIconError | p::kMbTaskModal);
    EXPECT_EQ(Logged().back(), "CRITICAL ERROR    1, b.cpp, line 7");  // no text: no MESSAGE
    EXPECT_FALSE(QDDebugIsLineForceToLog("b.cpp", 7));
    EXPECT_EQ(QDDebugGetAssertMode(), MODE_DIALOG);
}

// The key is read by every initialisation, like the others: off again, the next box is shown;
// on again, it is not. Off (or absent), the notice is the box it always was and no line.
TEST(Unattended, TheKeyIsReadAtEveryInitialisation) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "DIAGNOSTIC_UNATTENDED=0"});
    ASSERT_TRUE(QDDebugInit(false));
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(script.boxes[0].text, kNotice);
    EXPECT_TRUE(Logged().empty());

    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "DIAGNOSTIC_UNATTENDED=1"});
    ASSERT_TRUE(QDDebugInit(false));
    QDDebugLine("a.cpp", 1, "told", KIND_ASSERT);
    EXPECT_EQ(script.boxes.size(), 1u);
    EXPECT_EQ(ToldOf(script), std::vector<std::string>{"*** Assertion Falied! *** 1"});
    EXPECT_EQ(Logged(), std::vector<std::string>{"ASSERT    1, a.cpp, line 1. MESSAGE: told"});

    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2"});
    ASSERT_TRUE(QDDebugInit(false));
    QDDebugLine("a.cpp", 2, "shown", KIND_ASSERT);
    EXPECT_EQ(script.boxes.size(), 2u);
    EXPECT_EQ(script.told.size(), 1u);
    EXPECT_EQ(Logged().size(), 1u);
}

// The log cannot be started: the report of line 742 is told, never logged (the log is what
// failed), and told once. The notice comes again with the next attempt, which logs it.
TEST(Unattended, AReportAboutTheLogIsToldOnly) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=2", "DIAGNOSTIC_UNATTENDED=1"});
    ASSERT_TRUE(CreateDir(LogPath()));
    EXPECT_FALSE(QDDebugInit(false));
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(ToldOf(script),
              (std::vector<std::string>{kNotice, "*** Critical Assertion Falied! *** 742"}));
    EXPECT_NE(script.told[1].text.find("Expression: Can't open log file " + LogPath()),
              std::string::npos);
    ASSERT_TRUE(DeleteDir(LogPath()));
    ASSERT_TRUE(QDDebugInit(false));
    EXPECT_EQ(script.told.size(), 3u);
    EXPECT_EQ(Logged(), std::vector<std::string>{NoticeLine()});

    // A line that cannot be appended: its dialog is told, then the report of line 1258 that its
    // line raised, told and not logged, and nothing more.
    script.told.clear();
    BreakTheLog();
    QDDebugLine("a.cpp", 3, "lost", KIND_ASSERT);
    EXPECT_EQ(ToldOf(script),
              (std::vector<std::string>{"*** Assertion Falied! *** 3",
                                        "*** Critical Assertion Falied! *** 1258"}));
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_TRUE(script.endings.empty());
}

// A report from initialisation goes to the log once this process has started it, and only then:
// before, the log is the last run's, which the start truncates. The key as last read stays in
// force while the profile cannot be read.
TEST(Unattended, AnInitialisationReportIsLoggedOnceTheLogIsStarted) {
    QD_IN_CHILD();
    Script script;
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_UNATTENDED=1"});
    ASSERT_TRUE(CreateDir(LogPath()));
    EXPECT_FALSE(QDDebugInit(false));  // the key read, the log not started
    ASSERT_TRUE(DeleteDir(LogPath()));
    WriteFile(LogPath(), "the last run's\n");
    RemoveFile(IniPath());
    ASSERT_TRUE(CreateDir(IniPath()));
    EXPECT_FALSE(QDDebugInit(false));
    EXPECT_TRUE(script.boxes.empty());
    ASSERT_EQ(script.told.size(), 3u);
    EXPECT_EQ(Told(script.told[2]), "*** Critical Assertion Falied! *** 624");
    EXPECT_EQ(ReadFile(LogPath()), "the last run's\n");

    ASSERT_TRUE(DeleteDir(IniPath()));
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_UNATTENDED=1"});
    ASSERT_TRUE(QDDebugInit(false));
    RemoveFile(IniPath());
    ASSERT_TRUE(CreateDir(IniPath()));
    EXPECT_FALSE(QDDebugInit(false));
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(Logged(), (std::vector<std::string>{
                            NoticeLine(),
                            "CRITICAL ERROR    0, .\\qddebug, line 624. MESSAGE: Can't init debug "
                            "profile"}));
}

#ifndef _WIN32
// No executable path: the report of line 538 comes before this initialisation could read the
// key. The key as an earlier attempt read it holds (told, and not logged: the log is not
// started); before any profile was read the default holds, as for every other key: a box.
TEST(Unattended, TheReportWithoutAPathKeepsTheKeyAsLastRead) {
    QD_IN_CHILD();
    namespace px = qd::platform::posix;
    Script script;
    g_bQDDebugEnable = true;  // set by the client itself, before any initialisation
    px::ArmSystemCallFault({px::SysCall::kReadlink, 1, ENOENT, 0});
    EXPECT_FALSE(QDDebugInit(false));
    px::RestoreSystemCalls();
    ASSERT_EQ(script.boxes.size(), 1u);
    EXPECT_NE(script.boxes[0].text.find("Line: 538\n"), std::string::npos);

    script.boxes.clear();
    WriteProfile({"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_UNATTENDED=1"});
    ASSERT_TRUE(CreateDir(LogPath()));
    EXPECT_FALSE(QDDebugInit(false));
    script.told.clear();
    px::ArmSystemCallFault({px::SysCall::kReadlink, 1, ENOENT, 0});
    EXPECT_FALSE(QDDebugInit(false));
    px::RestoreSystemCalls();
    EXPECT_TRUE(script.boxes.empty());
    EXPECT_EQ(ToldOf(script), std::vector<std::string>{"*** Critical Assertion Falied! *** 538"});
}
#endif
