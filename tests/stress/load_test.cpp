// Load: several processes with several threads each log through the library's real exports into
// one log at once. Every line must come out whole, in the log's line format, and none may be
// lost: each message's text names its process, thread and sequence number, and each of them
// must appear exactly once.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "stress_support.h"

namespace {

#ifdef _WIN32
// Under wine every process is slow to start and each line costs a server round trip.
constexpr int kProcesses = 3, kThreads = 2, kPerThread = 500;
#else
// 20,000 messages per process, 160,000 in all.
constexpr int kProcesses = 8, kThreads = 4, kPerThread = 5000;
#endif
const char kPath[] = "stress.cpp";

void WriteMessages(int process, int thread, int count) {
    for (int n = 0; n < count; ++n) {
        char text[64];
        std::snprintf(text, sizeof text, "p%d t%d n%d", process, thread, n);
        QDDebugLine(kPath, n, text, KIND_ASSERT);
    }
}

}  // namespace

// args: directory, process number, threads, messages per thread. Every process starts the log
// (which truncates it) before any of them writes, then enables the engine and logs.
QD_ROLE(writer) {
    const int process = std::stoi(args[1]), threads = std::stoi(args[2]);
    const int perThread = std::stoi(args[3]);
    if (!QDDebugInit(false)) return 2;
    qdstress::MarkReady(args[0], process);
    qdstress::WaitForGo(args[0]);
    QDDebugSetEnable(true);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(WriteMessages, process, t, perThread);
    for (std::thread& w : workers) w.join();
    return QDDebugGetMessagesCount() == threads * perThread ? 0 : 3;
}

TEST(Load, ProcessesAndThreadsLogEveryMessageAsOneWholeLine) {
    qdstress::Place place =
        qdstress::MakePlace("load", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    std::vector<std::unique_ptr<qdtest::Child>> children;
    std::vector<qdtest::Child*> raw;
    for (int p = 0; p < kProcesses; ++p) {
        children.emplace_back(new qdtest::Child(
            place.exe,
            qdtest::RoleArgs("writer", {place.dir, std::to_string(p), std::to_string(kThreads),
                                        std::to_string(kPerThread)})));
        raw.push_back(children.back().get());
    }
    ASSERT_TRUE(qdstress::ReleaseWhenReady(place.dir, kProcesses, raw));
    for (auto& c : children) EXPECT_EQ(c->Wait(), 0);

    std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(place.log()));
    ASSERT_TRUE(qdstress::IsLogHeader(lines));
    std::vector<std::vector<int>> seen(kProcesses * kThreads, std::vector<int>(kPerThread, 0));
    int bad = 0, duplicates = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        qdstress::LogLine l;
        int p = -1, t = -1, n = -1;
        char tail = 0;
        bool ok = qdstress::ParseLogLine(lines[i], &l) && l.kind == "ASSERT" && l.path == kPath &&
                  std::sscanf(l.text.c_str(), "p%d t%d n%d%c", &p, &t, &n, &tail) == 3 && p >= 0 &&
                  p < kProcesses && t >= 0 && t < kThreads && n >= 0 && n < kPerThread &&
                  l.line == n && l.counter >= 1 && l.counter <= kThreads * kPerThread;
        if (!ok) {
            if (bad++ < 5) ADD_FAILURE() << "malformed line " << i << ": " << lines[i];
            continue;
        }
        if (seen[p * kThreads + t][n]++ > 0) ++duplicates;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(duplicates, 0);
    for (int pt = 0; pt < kProcesses * kThreads; ++pt) {
        int missing = 0;
        for (int n = 0; n < kPerThread; ++n) missing += seen[pt][n] == 0;
        EXPECT_EQ(missing, 0) << "process " << pt / kThreads << " thread " << pt % kThreads;
    }
    EXPECT_EQ(lines.size(), 3u + kProcesses * kThreads * kPerThread);
}
