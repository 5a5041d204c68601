// The call stacks of the shipped library, from real clients in child processes, on both
// platforms: the frames of a known call chain in the log (addresses, modules and offsets, and
// names and lines where the client's debug information gives them), a stack deeper than the 32
// frames kept, two processes writing records with stacks into one log, and a profile without
// the key (or with 0) leaving the log as it always was; on Win32 the frames in the box. The
// POSIX-only cases are in stack_posix_test.cpp.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child.h"
#include "files.h"
#include "stack_support.h"

#ifdef _WIN32
#include <windows.h>

#include "box_presser.h"
#endif

namespace {

using namespace stacktest;

// ---- The chain in the log ------------------------------------------------------------------

TEST(ChainInTheLog, FramesInOrderWithTheirModuleAndOffset) {
    const ClientRun run = RunClient(ChainClient(), {"chain"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Record r = OnlyRecord(run);
    EXPECT_NE(r.message.find(std::string("ASSERT    1, ")), std::string::npos) << run.log;
    ExpectChain(run, r);
#ifdef _WIN32
    // DbgHelp reads no DWARF: a name, where it gives one, is the right one.
    const char* names[] = {"ChainLeaf", "ChainMiddle", "ChainOuter"};
    for (int i = 0; i < 3; ++i) {
        if (!r.frames[i].function.empty()) {
            EXPECT_EQ(r.frames[i].function, names[i]);
        }
    }
#else
    ExpectNamesAndLines(run, r);
    // The build id on the first frame of each module only.
    EXPECT_EQ(r.frames[0].buildId.size() % 2, 0u);
    EXPECT_GE(r.frames[0].buildId.size(), 16u) << run.log;
    EXPECT_TRUE(r.frames[1].buildId.empty());
    EXPECT_TRUE(r.frames[2].buildId.empty());
#endif
}

TEST(ChainInTheLog, DeeperThanThirtyTwoKeepsTheThirtyTwoInnermost) {
    const ClientRun run = RunClient(ChainClient(), {"deep", "40"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Record r = OnlyRecord(run);
    ASSERT_EQ(r.frames.size(), 32u) << run.log;
    for (const Frame& f : r.frames) {
        EXPECT_EQ(f.module, BaseName(run.exe)) << run.log;
#ifndef _WIN32
        EXPECT_EQ(f.function, "Deep") << run.log;
#endif
    }
}

// Nothing is captured at 0 or without the key: the log is the log of every earlier version.
TEST(ChainInTheLog, WithoutTheKeyOrAtZeroTheLogIsAsItWas) {
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, std::vector<std::string>{"DIAGNOSTIC_STACK=0"},
          std::vector<std::string>{"DIAGNOSTIC_STACK=-1"}}) {
        const ClientRun run = RunClient(ChainClient(), {"traces", "2"}, options);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::string> lines = qdtest::Lines(run.log);
        ASSERT_EQ(lines.size(), 5u) << run.log;
        for (int i = 0; i < 2; ++i) {
            const std::string& l = lines[3 + i];
            ASSERT_GT(l.size(), 18u);
            const std::string expected =
                "TRACE    " + std::to_string(i + 1) + ", " +
                l.substr(l.find(", ") + 2, l.find(", line ") - l.find(", ") - 2) + ", line " +
                l.substr(l.find(", line ") + 7, l.find(". MESSAGE") - l.find(", line ") - 7) +
                ". MESSAGE: trace " + std::to_string(i) + " from the chain";
            EXPECT_EQ(l.substr(18), expected);
        }
        // Line ends as the platform's text files have them, and nothing after the last line.
#ifdef _WIN32
        EXPECT_EQ(run.log.substr(run.log.size() - 2), "\r\n");
#else
        EXPECT_EQ(run.log.back(), '\n');
        EXPECT_EQ(run.log.find('\r'), std::string::npos);
#endif
    }
}

// Traces carry their stack at 2, not at 1.
TEST(ChainInTheLog, TracesCarryTheirStackFromTwoOn) {
    const ClientRun one = RunClient(ChainClient(), {"traces", "1"}, {"DIAGNOSTIC_STACK=1"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_TRUE(OnlyRecord(one).frames.empty()) << one.log;
    const ClientRun two = RunClient(ChainClient(), {"traces", "1"}, {"DIAGNOSTIC_STACK=2"});
    ASSERT_EQ(two.status, 0) << two.err;
    const Record r = OnlyRecord(two);
    ASSERT_GE(r.frames.size(), 3u) << two.log;
#ifndef _WIN32
    EXPECT_EQ(r.frames[0].function, "TraceLeaf");
    EXPECT_EQ(r.frames[1].function, "TraceMiddle");
    EXPECT_EQ(r.frames[2].function, "TraceOuter");
#endif
}

// Two processes log traces with their stacks into one log at once: every record is whole, its
// frame lines right after its message line. Each starts the log at its first initialisation,
// so both have before either writes.
TEST(ChainInTheLog, TwoProcessesWriteWholeRecords) {
    constexpr int kTraces = 300;
    ClientRun run = Place(ChainClient(), {"DIAGNOSTIC_STACK=2"}, qdtest::CurrentTestTag());
    const std::string go = run.dir + "go";
    const std::vector<std::string> a = {"traces", std::to_string(kTraces), run.dir + "a.ready", go};
    const std::vector<std::string> b = {"traces", std::to_string(kTraces), run.dir + "b.ready", go};
    qdtest::Child first(run.exe, a, OptionsFor(run, "a"));
    qdtest::Child second(run.exe, b, OptionsFor(run, "b"));
    for (int i = 0; i < 6000 && !(qdtest::FileExists(a[2]) && qdtest::FileExists(b[2])); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    qdtest::WriteFile(go, "");
    EXPECT_EQ(first.Wait(kDeadlineMs), 0);
    EXPECT_EQ(second.Wait(kDeadlineMs), 0);
    Finish(&run, "a");
    int stray = 0;
    const std::vector<Record> records = Records(run.log, &stray);
    EXPECT_EQ(stray, 0);
    ASSERT_EQ(records.size(), 2u * kTraces);
    const std::size_t depth = records[0].frames.size();
    EXPECT_GE(depth, 4u);
    for (const Record& r : records) {
        EXPECT_EQ(r.frames.size(), depth) << r.message;
        EXPECT_NE(r.message.find(" from the chain"), std::string::npos) << r.message;
    }
}

// ---- The box --------------------------------------------------------------------------------

#ifdef _WIN32
// (The POSIX box is in stack_posix_test.cpp.)
TEST(ChainInTheBox, TheFirstFramesFollowTheText) {
    ClientRun run = Place(ChainClient(), {"DIAGNOSTIC_STACK=1"}, qdtest::CurrentTestTag());
    qdtest::Child child(run.exe, {"box"}, OptionsFor(run, "client"));
    qdtest::BoxPresser presser({{"Quadrel Diagnostic Library", IDIGNORE}}, 60000,
                               static_cast<DWORD>(child.pid()));
    const bool pressed = presser.Finish();
    EXPECT_EQ(child.Wait(kDeadlineMs), 0);
    Finish(&run, "client");
    ASSERT_TRUE(pressed);
    const std::string text = presser.Seen()[0].text;
    const std::size_t at = text.find("(Press Retry to debug the application)\n\nCall stack:\n#0 ");
    ASSERT_NE(at, std::string::npos) << text;
    const std::string module = BaseName(run.exe) + "+0x";
    EXPECT_NE(text.find("#0 " + module, at), std::string::npos) << text;
    EXPECT_NE(text.find("#2 " + module, at), std::string::npos) << text;
}
#endif

}  // namespace
