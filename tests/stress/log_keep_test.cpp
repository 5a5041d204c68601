// A log that keeps its history, through the shipped library's exports, with real processes: a
// program that logs all the while another program starts again and again, each start keeping
// the log and starting a fresh one; every line of both is found whole, exactly once and in
// order across the kept logs and the log. Then the order of the kept logs over several starts,
// a restart by QDDebugInit(true), and a profile without the key, which keeps nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "formats/log_line.h"
#include "stress_support.h"

namespace {

using qdstress::Place;

std::string KeptLog(const Place& place, int n) {
    return place.dir + "QDDIAGNOSTIC." + std::to_string(n) + ".TXT";
}

// The texts of a log's message lines, each parsed whole, after its header; "malformed: ..." for
// a line that is not one, "no header" when the header is missing.
std::vector<std::string> Texts(const std::string& path) {
    const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(path));
    if (!qdstress::IsLogHeader(lines)) return {"no header"};
    std::vector<std::string> texts;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        qdstress::LogLine l;
        const bool ok = qdstress::ParseLogLine(lines[i], &l) && l.kind == "TRACE" && l.hasText;
        texts.push_back(ok ? l.text : "malformed: " + lines[i]);
    }
    return texts;
}

// The texts of the message lines of the files, in order, with every header left out wherever it
// stands: a start that cannot keep the log appends its header to it.
std::vector<std::string> TextsOfStarts(const std::vector<std::string>& files) {
    std::vector<std::string> texts;
    for (const std::string& file : files) {
        const std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(file));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines.size() - i >= 3 && qd::IsLogHeader(lines[i], lines[i + 1], lines[i + 2])) {
                i += 2;
                continue;
            }
            qdstress::LogLine l;
            const bool ok = qdstress::ParseLogLine(lines[i], &l) && l.kind == "TRACE" && l.hasText;
            texts.push_back(ok ? l.text : "malformed: " + lines[i]);
        }
    }
    return texts;
}

}  // namespace

// args: directory. Logs "a0", "a1", ... until the file stop appears, then writes its count. A
// short pause after each line keeps the files small; thousands of lines still come each second.
QD_ROLE(steady_writer) {
    if (!QDDebugInit(false)) return 2;
    int n = 0;
    for (; !qdtest::FileExists(args[0] + "stop"); ++n) {
        char text[32];
        std::snprintf(text, sizeof text, "a%d", n);
        QDDebugLogLine("a.cpp", 1, text, KIND_TRACE);
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return qdtest::WriteFile(args[0] + "count", std::to_string(n)) ? 0 : 3;
}

// args: text. Starts the library, which starts the log, logs the text once and ends.
QD_ROLE(one_line) {
    if (!QDDebugInit(false)) return 2;
    QDDebugLogLine("b.cpp", 1, args[0].c_str(), KIND_TRACE);
    return 0;
}

// args: texts before and after. Logs one, starts the log again, logs the other.
QD_ROLE(restarter) {
    if (!QDDebugInit(false)) return 2;
    QDDebugLogLine("b.cpp", 1, args[0].c_str(), KIND_TRACE);
    if (!QDDebugInit(true)) return 3;
    QDDebugLogLine("b.cpp", 2, args[1].c_str(), KIND_TRACE);
    return 0;
}

// The writer's lines of one second after a start go, whole, to the log it had open (now kept)
// on POSIX, where it holds the log open; then to the fresh log. On Win32 each line opens the
// name. Either way no line is lost, cut, doubled or out of order, and each kept log holds the
// writer's lines of its time and the starter's one line.
TEST(LogKeep, AWriterLogsWhileAnotherProgramStartsAndKeepsTheLog) {
    constexpr int kStarts = 3;
    Place place = qdstress::MakePlace(
        "keep", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_LOG_KEEP=5"});
    qdtest::Child writer(place.exe, qdtest::RoleArgs("steady_writer", {place.dir}));
    ASSERT_TRUE(writer.started());
    // Before each start, and at the end, the writer's lines have reached the log then named.
    auto awaitWriter = [&] {
        for (;;) {
            const std::vector<std::string> texts = Texts(place.log());
            for (const std::string& t : texts)
                if (t[0] == 'a') return true;
            if (writer.Ended()) return false;
            qdstress::SleepMs(5);
        }
    };
    for (int start = 0; start < kStarts; ++start) {
        ASSERT_TRUE(awaitWriter());
        ASSERT_EQ(qdtest::RunRole(place.exe, "one_line", {"b" + std::to_string(start)}), 0);
    }
    ASSERT_TRUE(awaitWriter());
    ASSERT_TRUE(qdtest::WriteFile(place.dir + "stop", ""));
    ASSERT_EQ(writer.Wait(), 0);
    const int count = std::stoi(qdtest::ReadFile(place.dir + "count"));

    // Oldest first: the writer's own first log, then the logs the starts began.
    std::vector<std::string> files;
    for (int n = kStarts; n >= 1; --n) files.push_back(KeptLog(place, n));
    files.push_back(place.log());
    EXPECT_FALSE(qdtest::FileExists(KeptLog(place, kStarts + 1)));
    int next = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        const std::vector<std::string> texts = Texts(files[f]);
        int own = 0;
        for (const std::string& t : texts) {
            if (t[0] == 'a') {
                ASSERT_EQ(t, "a" + std::to_string(next)) << "a line lost, doubled or misplaced";
                ++next;
                ++own;
            } else {
                EXPECT_EQ(t, "b" + std::to_string(f - 1)) << "only its own starter's line";
            }
        }
        EXPECT_GT(own, 0);
        EXPECT_EQ(f == 0 ? 0 : 1, static_cast<int>(texts.size()) - own);
    }
    EXPECT_EQ(next, count);
}

// Over several starts of a program the kept logs move up and the oldest goes; a restart by
// QDDebugInit(true) keeps too, and the lines after it, of the same second, go to the fresh
// log; without the key, or with 0, every start empties the log as before and nothing is kept.
TEST(LogKeep, TheHistoryOfSeveralStartsAndARestartKeepsItsOrder) {
    using Files = std::vector<std::vector<std::string>>;  // the log, then kept logs 1 to 3
    const std::vector<std::string> none = {"no header"};
    const struct {
        const char* keep;
        Files afterRuns, afterRestart;
    } cases[] = {
        {"DIAGNOSTIC_LOG_KEEP=2",
         {{"run 4"}, {"run 3"}, {"run 2"}, none},
         {{"after"}, {"before"}, {"run 4"}, none}},
        {"DIAGNOSTIC_LOG_KEEP=0", {{"run 4"}, none, none, none}, {{"after"}, none, none, none}},
        {"DIAGNOSTIC_MODE=1", {{"run 4"}, none, none, none}, {{"after"}, none, none, none}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keep);
        Place place = qdstress::MakePlace("history", {"DIAGNOSTIC_ENABLE=0", c.keep});
        auto files = [&] {
            Files found = {Texts(place.log())};
            for (int n = 1; n <= 3; ++n) found.push_back(Texts(KeptLog(place, n)));
            return found;
        };
        for (int run = 1; run <= 4; ++run)
            ASSERT_EQ(qdtest::RunRole(place.exe, "one_line", {"run " + std::to_string(run)}), 0);
        EXPECT_EQ(files(), c.afterRuns);
        ASSERT_EQ(qdtest::RunRole(place.exe, "restarter", {"before", "after"}), 0);
        EXPECT_EQ(files(), c.afterRestart);
    }
}

// A program (a viewer, a tail tool) holds the log open for reading while the next run starts and
// keeps it. On Win32 such a reader does not share the deletion (most do not), so the log cannot
// move: the run's start appends its header to the log instead of emptying it. On POSIX a reader
// never stops a rename, and the log is kept. Either way every run's line is there once, in
// order, across the kept logs and the log, and a start after the reader is gone keeps the log.
TEST(LogKeep, AReaderHoldingTheLogNeverCostsARunsLines) {
    Place place = qdstress::MakePlace(
        "reader", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1", "DIAGNOSTIC_LOG_KEEP=5"});
    ASSERT_EQ(qdtest::RunRole(place.exe, "one_line", {"run 1"}), 0);
    {
        qdtest::ReaderHold reader(place.log());
        ASSERT_TRUE(reader.ok());
        ASSERT_EQ(qdtest::RunRole(place.exe, "one_line", {"run 2"}), 0);
        ASSERT_EQ(qdtest::RunRole(place.exe, "restarter", {"run 3", "run 4"}), 0);
    }
    ASSERT_EQ(qdtest::RunRole(place.exe, "one_line", {"run 5"}), 0);
    std::vector<std::string> files;
    for (int n = 5; n >= 1; --n) files.push_back(KeptLog(place, n));
    files.push_back(place.log());
    EXPECT_EQ(TextsOfStarts(files),
              (std::vector<std::string>{"run 1", "run 2", "run 3", "run 4", "run 5"}));
    EXPECT_EQ(Texts(place.log()), (std::vector<std::string>{"run 5"})) << "kept once free";
}
