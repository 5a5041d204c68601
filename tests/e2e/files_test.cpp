// The shipped library through its exports, each case a fresh process in a directory of its own:
// the profile made from its template, the log's exact lines, critical messages in log mode,
// hand-off to the sample host module, the path getters, and an executable path too long for
// the files beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#include "child.h"
#include "e2e_support.h"
#include "files.h"
#include "korax17.h"

namespace {

using e2e::Button;

e2e::Outcome RunHere(std::string* dir, std::vector<Button> answers, std::string* exe = nullptr) {
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(dir);
    if (exe != nullptr) *exe = launch.exe;
    launch.answers = std::move(answers);
    return e2e::RunAnswering(launch);
}

TEST(Files, MissingProfileIsCreatedFromTheTemplateAndTheLogTruncated) {
    if (qdtest::InChild()) {
        EXPECT_TRUE(QDDebugInit(false));
        EXPECT_FALSE(g_bQDDebugEnable);
        EXPECT_FALSE(QDDebugGetEnable());
        EXPECT_EQ(QDDebugGetAssertMode(), MODE_LOG);  // the template's mode, engine still off
        return;
    }
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    ASSERT_TRUE(qdtest::WriteFile(dir + e2e::kLog, "left from an earlier run\n"));
    const e2e::Outcome o = e2e::RunAnswering(launch);
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_EQ(o.extraBoxes, 0);

    std::vector<std::string> expected = {"[DIAGNOSTIC_OPTIONS]"};
    expected.insert(expected.end(), e2e::TemplateLines().begin(), e2e::TemplateLines().end());
    std::vector<std::string> profile = qdtest::Lines(qdtest::ReadFile(dir + e2e::kIni));
    while (!profile.empty() && profile.back().empty()) profile.pop_back();
    while (expected.back().empty()) expected.pop_back();
    EXPECT_EQ(profile, expected);

    std::string problem;
    EXPECT_TRUE(e2e::LogEntries(qdtest::ReadFile(dir + e2e::kLog), &problem).empty());
    EXPECT_EQ(problem, "");
}

// Mode 1: assertions, traces and null texts logged in the fixed format with the counter;
// a critical message is shown instead of logged, and still counted.
TEST(Files, LogModeWritesExactLinesAndShowsCriticalMessages) {
    if (qdtest::InChild()) {
        e2e::WriteProfile(qdtest::ExeDir(), 1, MODE_LOG);
        QDDebugLine("src\\view.cpp", 42, "ready", KIND_ASSERT);
        QDDebugLine("c:\\src\\view", 43, nullptr, KIND_ASSERT);
        QDDebugTraceEx("view.cpp", 7, "loaded %d of %s", 5, "items");
        QDDebugLine("disk.cpp", 5, "disk full", KIND_CRITICAL);  // shown, answered Ignore
        QDDebugTrace("counted, never logged: line -1 fails the include test");
        QDDebugLogLine("direct.cpp", 6, "no count", KIND_TRACE);
        EXPECT_EQ(QDDebugGetMessagesCount(), 5);
        return;
    }
    std::string dir;
    std::string exe;
    const e2e::Outcome o = RunHere(&dir, {Button::kOk, Button::kIgnore}, &exe);
    EXPECT_EQ(o.status, 0) << o.transcript;
    ASSERT_EQ(o.boxes.size(), 2u) << o.transcript;
    EXPECT_EQ(o.boxes[1].text, e2e::DialogText(true, exe, "disk.cpp", 5, "disk full"));
    EXPECT_EQ(o.extraBoxes, 0);
    std::string problem;
    const std::vector<std::string> expected = {
        "ASSERT    1, src\\view.cpp, line 42. MESSAGE: ready",
        "ASSERT    2, c:\\src\\view, line 43",
        "TRACE    3, view.cpp, line 7. MESSAGE: loaded 5 of items",
        "TRACE    5, direct.cpp, line 6. MESSAGE: no count",
    };
    EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(dir + e2e::kLog), &problem), expected);
    EXPECT_EQ(problem, "");
}

// Traces are formatted with the conversions of the runtime that the platform's own compiler
// builds clients for. On Win32 that compiler's long double is a double, which is what the
// header's format check asks for here too, exponents have three digits and %I64d exists.
TEST(Files, TracesAreFormattedForThePlatformsRuntime) {
    if (qdtest::InChild()) {
        e2e::WriteProfile(qdtest::ExeDir(), 1, MODE_LOG);
#ifdef _WIN32
        QDDebugTraceEx("t.c", 1, "%Lf %d %s", 1.5, 7, "tail");
        QDDebugTraceEx("t.c", 2, "%e %g", 1e10, 1e-5);
        QDDebugTraceEx("t.c", 3, "%I64d %I32d", -5000000000LL, 7);
        const char* exponents = "1.000000e+010 1e-005";
#else
        QDDebugTraceEx("t.c", 1, "%Lf %d %s", 1.5L, 7, "tail");
        QDDebugTraceEx("t.c", 2, "%e %g", 1e10, 1e-5);
        QDDebugTraceEx("t.c", 3, "%lld %d", -5000000000LL, 7);
        const char* exponents = "1.000000e+10 1e-05";
#endif
        const std::vector<std::string> expected = {
            "TRACE    1, t.c, line 1. MESSAGE: 1.500000 7 tail",
            std::string("TRACE    2, t.c, line 2. MESSAGE: ") + exponents,
            "TRACE    3, t.c, line 3. MESSAGE: -5000000000 7",
        };
        std::string problem;
        EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(qdtest::ExeDir() + e2e::kLog), &problem),
                  expected);
        EXPECT_EQ(problem, "");
        return;
    }
    std::string dir;
    const e2e::Outcome o = RunHere(&dir, {Button::kOk});  // the release-build notice
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_EQ(o.boxes.size(), 1u) << o.transcript;
    EXPECT_EQ(o.extraBoxes, 0);
}

// Notification mode hands each message to KORAX17, which this program links, so the module is
// loaded before the library's first initialisation looks for it.
TEST(Files, NotificationModeReachesTheHostModule) {
    if (qdtest::InChild()) {
        e2e::WriteProfile(qdtest::ExeDir(), 1, MODE_LOG);
        ASSERT_TRUE(QDDebugInit(false));
        QDDebugSetAssertMode(MODE_NOTIFY);
        KoraxReset();
        QDDebugLine("e2e_case.cpp", 10, "to the host", KIND_ASSERT);
        QDDebugTrace("trace %d", 2);
        EXPECT_EQ(QDDebugGetMessagesCount(), 0);
        EXPECT_STREQ(KoraxJournal(),
                     "AppGetCurrentApp\n"
                     "NotifyEngineOpenNotifyRecord(4660, UI4 0)\n"
                     "NotifyEngineNotify(0, .\\qddebug, 1014, 59, 1, 5, UI4 4660, "
                     "BSTR \"e2e_case.cpp\", UI4 10, BSTR \"to the host\", UI4 1)\n"
                     "NotifyEngineCloseNotifyRecord(4660, 0)\n"
                     "NotifyEngineOpenNotifyRecord(4660, UI4 0)\n"
                     "NotifyEngineNotify(0, .\\qddebug, 1014, 59, 1, 5, UI4 4660, "
                     "BSTR \"Unknown\", UI4 4294967295, BSTR \"trace 2\", UI4 2)\n"
                     "NotifyEngineCloseNotifyRecord(4660, 0)\n");
        return;
    }
    std::string dir;
    const e2e::Outcome o = RunHere(&dir, {Button::kOk});
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_EQ(o.boxes.size(), 1u);
    EXPECT_EQ(o.extraBoxes, 0);
    std::string problem;
    EXPECT_TRUE(e2e::LogEntries(qdtest::ReadFile(dir + e2e::kLog), &problem).empty());
    EXPECT_EQ(problem, "");
}

TEST(Files, PathGettersInitialiseAndReturnTheFilesBesideTheProgram) {
    if (qdtest::InChild()) {
        const std::string dir = qdtest::ExeDir();
        EXPECT_EQ(QDDebugGetMessagesCount(), 0);
        EXPECT_FALSE(qdtest::FileExists(dir + e2e::kIni));
        const char* log = QDDebugGetLogFileName();
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log, dir + e2e::kLog);
        EXPECT_TRUE(qdtest::FileExists(dir + e2e::kIni)) << "the getter initialised";
        EXPECT_TRUE(qdtest::FileExists(dir + e2e::kLog));
        const char* ini = QDDebugGetIniFileName();
        ASSERT_NE(ini, nullptr);
        EXPECT_EQ(ini, dir + e2e::kIni);
        EXPECT_EQ(QDDebugGetLogFileName(), log) << "the library's own field, not a copy";
        EXPECT_EQ(QDDebugGetIniFileName(), ini);
        return;
    }
    std::string dir;
    const e2e::Outcome o = RunHere(&dir, {});
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_EQ(o.extraBoxes, 0);
}

// A directory whose path with "QDDIAGNOSTIC.TXT" does not fit in 260 bytes: the library refuses
// to work rather than use a cut path. The program's own path still fits.
TEST(Files, ProgramPathTooLongForTheFilesBesideIt) {
    if (qdtest::InChild()) {
        EXPECT_FALSE(QDDebugInit(false));
        EXPECT_EQ(QDDebugGetLogFileName(), nullptr);
        EXPECT_EQ(QDDebugGetIniFileName(), nullptr);
        QDDebugSetEnable(true);
        EXPECT_FALSE(QDDebugGetEnable());
        QDDebugLine("e2e_case.cpp", 1, "nowhere", KIND_CRITICAL);
        EXPECT_EQ(QDDebugGetMessagesCount(), 0);
        return;
    }
    std::string base;
    qdtest::RemoveFile(qdtest::PlaceInFreshDir(&base));
    // A directory of 250 bytes with its separator: the program "e" fits in 260 bytes, the
    // directory and "QDDIAGNOSTIC.TXT" with the terminator need 267.
    const char sep = base.back();
    std::string dir = base;
    while (dir.size() < 250) {
        const std::size_t need = 250 - dir.size();
        dir += std::string(need > 62 ? 60 : need - 1, 'd');
        ASSERT_TRUE(qdtest::CreateDir(dir)) << dir;
        dir += sep;
    }
    ASSERT_EQ(dir.size(), 250u);
    const std::string exe = dir + "e" + e2e::kExeSuffix;
    ASSERT_TRUE(qdtest::CopyProgram(qdtest::ExePath(), exe));
    e2e::Launch launch;
    launch.exe = exe;
    launch.cwd = qdtest::ExeDir();  // the DLLs are found there on Win32
    const e2e::Outcome o = e2e::RunAnswering(launch);
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_TRUE(o.boxes.empty());
    EXPECT_FALSE(qdtest::FileExists(dir + e2e::kIni));
    EXPECT_FALSE(qdtest::FileExists(dir + e2e::kLog));
    // Nor a file with a cut name.
    for (std::size_t cut = 1; cut < std::strlen(e2e::kLog); ++cut) {
        EXPECT_FALSE(qdtest::FileExists(dir + std::string(e2e::kLog, cut)));
        EXPECT_FALSE(qdtest::FileExists(dir + std::string(e2e::kIni, cut)));
    }
}

}  // namespace
