// A running process's log, acted on by other processes between its lines: another process
// starting (which truncates the log and writes its header), the log removed and recreated by
// another process, the log rotated away. The library keeps the log open between lines on POSIX;
// whatever happened to the name, the process's next line goes to the file the name names now.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

// The log's lines after its header, each without its date and time.
std::vector<std::string> Entries(const std::string& log, bool* headed) {
    std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(log));
    *headed = qdstress::IsLogHeader(lines);
    std::vector<std::string> entries;
    for (std::size_t i = *headed ? 3 : 0; i < lines.size(); ++i)
        entries.push_back(lines[i].size() > 18 ? lines[i].substr(18) : "malformed: " + lines[i]);
    return entries;
}

// Waits for the file that says a step is done, as long as the child runs.
bool AwaitStep(const std::string& dir, int step, Child& child) {
    const std::string done = dir + "done." + std::to_string(step);
    while (!qdtest::FileExists(done)) {
        if (child.Ended()) return false;
        qdstress::SleepMs(1);
    }
    return true;
}

}  // namespace

// args: directory, steps. Logs one trace per step, each when the step's go file appears.
QD_ROLE(stepper) {
    const std::string dir = args[0];
    const int steps = std::stoi(args[1]);
    if (!QDDebugInit(false)) return 2;
    for (int step = 0; step < steps; ++step) {
        const std::string go = dir + "go." + std::to_string(step);
        while (!qdtest::FileExists(go)) qdstress::SleepMs(1);
        char text[32];
        std::snprintf(text, sizeof text, "a%d", step);
        QDDebugLine("a.cpp", step, text, KIND_TRACE);
        qdtest::WriteFile(dir + "done." + std::to_string(step), "");
    }
    return 0;
}

// args: text. Starts the library, which starts the log, and logs one trace.
QD_ROLE(starter) {
    if (!QDDebugInit(false)) return 2;
    QDDebugLine("b.cpp", 1, args[0].c_str(), KIND_TRACE);
    return 0;
}

TEST(LogActs, TheNextLineGoesWhereTheNameLeadsAfterOtherProcessesActed) {
    Place place = qdstress::MakePlace("acts", {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    Child stepper(place.exe, qdtest::RoleArgs("stepper", {place.dir, "4"}));
    ASSERT_TRUE(stepper.started());
    auto step = [&](int n) {
        qdtest::WriteFile(place.dir + "go." + std::to_string(n), "");
        return AwaitStep(place.dir, n, stepper);
    };
    bool headed = false;
    ASSERT_TRUE(step(0));
    EXPECT_EQ(Entries(place.log(), &headed),
              std::vector<std::string>{"TRACE    1, a.cpp, line 0. MESSAGE: a0"});

    // Another process starts: it empties the log and writes its header and its line; the first
    // process's next line follows them in the same file.
    ASSERT_EQ(qdtest::RunRole(place.exe, "starter", {"b0"}), 0);
    ASSERT_TRUE(step(1));
    EXPECT_EQ(Entries(place.log(), &headed),
              (std::vector<std::string>{"TRACE    1, b.cpp, line 1. MESSAGE: b0",
                                        "TRACE    2, a.cpp, line 1. MESSAGE: a1"}));
    EXPECT_TRUE(headed);

    // The log removed, then recreated by another process's start.
    ASSERT_EQ(std::remove(place.log().c_str()), 0);
    ASSERT_EQ(qdtest::RunRole(place.exe, "starter", {"b1"}), 0);
    ASSERT_TRUE(step(2));
    EXPECT_EQ(Entries(place.log(), &headed),
              (std::vector<std::string>{"TRACE    1, b.cpp, line 1. MESSAGE: b1",
                                        "TRACE    3, a.cpp, line 2. MESSAGE: a2"}));

    // Rotated away: a line of a later second starts a new file, without a header, as opening
    // it would.
    const std::string rotated = place.dir + "QDDIAGNOSTIC.1.TXT";
    ASSERT_EQ(std::rename(place.log().c_str(), rotated.c_str()), 0);
    qdstress::AwaitNextSecond();
    ASSERT_TRUE(step(3));
    EXPECT_EQ(Entries(place.log(), &headed),
              std::vector<std::string>{"TRACE    4, a.cpp, line 3. MESSAGE: a3"});
    EXPECT_FALSE(headed);
    EXPECT_EQ(Entries(rotated, &headed).size(), 2u);
    EXPECT_EQ(stepper.Wait(), 0);
}

// A plug-in host that loads the library, logs through it and unloads it, 50 times: each unload
// lets the log's descriptor go, and the stack its call stacks were described on, so 50 cycles
// leave no more descriptors open than one, and no such stack. Each load's initialisation starts
// the log afresh, so the last cycle's line, with its frames, is what it holds.
TEST(LogActs, LoadsAndUnloadsOfTheLibraryLeaveNoDescriptorBehind) {
    Place place = qdstress::MakePlace(
        "plugin", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_STACK=2"});
    const std::string host = place.dir + "plugin_host";
    ASSERT_TRUE(qdtest::CopyProgram(QD_PLUGIN_HOST, host));
    qdtest::ChildOptions options;
    options.stdoutPath = place.dir + "out";
    // Descriptors are what this counts. The memory of each load's log guard and profile lock
    // is kept on purpose (other threads may still use them while exit() unloads the library),
    // which the leak checker of a sanitizer build would report at the host's end; and the
    // thread checker takes a mutex of one load and another of the next, at the same addresses,
    // for one mutex taken in two orders.
    auto with = [](const char* name, const char* option) {
        const char* given = std::getenv(name);
        return std::string(name) + "=" + (given != nullptr ? given : "") + " " + option;
    };
    options.env = {with("ASAN_OPTIONS", "detect_leaks=0"),
                   with("TSAN_OPTIONS", "detect_deadlocks=0")};
    Child cycles(host, {QD_LIBRARY, "50"}, options);
    EXPECT_EQ(cycles.Wait(), 0) << "7: an unload left the library loaded; 8: a descriptor stayed; "
                                   "9: the stack for call stacks stayed\n"
                                << qdtest::ReadFile(options.stdoutPath);
    const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(place.log()));
    EXPECT_TRUE(qdstress::IsLogHeader(lines));
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[3].substr(18), "TRACE    0, plugin_host.cpp, line 49. MESSAGE: cycle");
    EXPECT_EQ(lines[4].rfind("    #0 0x", 0), 0u) << lines[4];
}
