// The client macros from a C99 and a C++ translation unit, through the shipped library: in log
// mode the assertions, comparisons, messages and traces are logged with their own file and
// line, the critical error is shown; with the engine disabled, and before the first
// initialisation whatever the profile says, the macros report nothing at all.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#include "child.h"
#include "clients.h"
#include "e2e_support.h"
#include "files.h"

namespace {

using e2e::Button;

std::string At(const char* file, int line) {
    return std::string(file) + ", line " + std::to_string(line) + ". MESSAGE: ";
}

TEST(ClientMacros, ReportWithTheirFileAndLineFromCAndCxx) {
    if (qdtest::InChild()) {
        // Until the first initialisation the engine is off, whatever the profile says, and the
        // macros make no call: a program that does not initialise reports nothing.
        e2e::WriteProfile(qdtest::ExeDir(), 1, MODE_LOG);
        int c99Last = 0, cxxLast = 0;
        QdC99Client(0, &c99Last);
        QdCxxClient(0, &cxxLast);
        EXPECT_FALSE(qdtest::FileExists(qdtest::ExeDir() + e2e::kLog));
        EXPECT_EQ(QDDebugGetMessagesCount(), 0);

        ASSERT_TRUE(QDDebugInit(false));
        const int c = QdC99Client(0, &c99Last);    // critical answered Ignore
        const int cxx = QdCxxClient(0, &cxxLast);  // critical answered Ignore
        QDDebugSetEnable(false);
        QdC99Client(0, &c99Last);
        QdCxxClient(0, &cxxLast);
        EXPECT_EQ(QDDebugGetMessagesCount(), 12);

        const char* cf = QdC99ClientFile();
        const char* xf = QdCxxClientFile();
        const std::vector<std::string> expected = {
            "ASSERT    1, " + At(cf, c) + "value > 0",
            "ASSERT    2, " + At(cf, c + 1) + "value == 7 (0 vs 7)",
            "ASSERT    3, " + At(cf, c + 2) + "1.5 < value + 0.25 (1.5 vs 0.25)",
            "ASSERT    4, " + At(cf, c + 3) + "value > 0: value is 0",
            "TRACE    6, " + At(cf, c99Last - 2) + "c99 trace 0",
            "TRACE    7, " + At(cf, c99Last) + "c99 plain",
            "ASSERT    8, " + At(xf, cxx) + "value > 0",
            "ASSERT    9, " + At(xf, cxx + 2) + "value == 7 (0 vs 7)",
            "ASSERT   10, " + At(xf, cxx + 5) + "critical.empty(): c++ critical is set",
            "TRACE   12, " + At(xf, cxxLast) + "c++ trace value 0",
        };
        std::string problem;
        EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(qdtest::ExeDir() + e2e::kLog), &problem),
                  expected);
        EXPECT_EQ(problem, "");
        return;
    }
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    launch.answers = {Button::kOk, Button::kIgnore, Button::kIgnore};
    const e2e::Outcome o = e2e::RunAnswering(launch);
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_EQ(o.extraBoxes, 0);
    ASSERT_EQ(o.boxes.size(), 3u) << o.transcript;
    EXPECT_NE(o.boxes[1].text.find("\nExpression: c99 critical\n"), std::string::npos);
    EXPECT_NE(o.boxes[1].text.find(QdC99ClientFile()), std::string::npos);
    EXPECT_NE(o.boxes[2].text.find("\nExpression: c++ critical\n"), std::string::npos);
    EXPECT_NE(o.boxes[2].text.find(QdCxxClientFile()), std::string::npos);
}

}  // namespace
