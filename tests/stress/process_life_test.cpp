// The life of a host process around the library's real exports: fork() while other threads
// report, a thread cancelled inside an export, and exit() while threads still trace. Each ends
// in a process that goes on reporting, and a log whose every line is whole and its own.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QDDebugApi.h"
#include "child.h"
#include "files.h"
#include "stress_support.h"

namespace {

using qdstress::Place;
using qdtest::ChildOptions;

std::atomic<bool> g_stop{false};

// Reports as fast as it can until told to stop: a message, a trace, a line export.
void Reporter(int id) {
    for (int n = 0; !g_stop.load(std::memory_order_relaxed); ++n) {
        const std::string text = "r" + std::to_string(id) + " n" + std::to_string(n);
        QDDebugLine("reporter.cpp", id, text.c_str(), KIND_ASSERT);
        QDDebugTraceEx("reporter.cpp", id, "%s trace", text.c_str());
        QDDebugSetLineForceToLog("forced.cpp", n % 8, n % 2 == 0);
    }
}

// The log's message lines; *malformed counts the lines that are not one.
std::vector<qdstress::LogLine> Entries(const std::string& log, int* malformed) {
    std::vector<std::string> lines = qdtest::Lines(qdtest::ReadFile(log));
    std::vector<qdstress::LogLine> entries;
    *malformed = 0;
    for (std::size_t i = qdstress::IsLogHeader(lines) ? 3 : 0; i < lines.size(); ++i) {
        qdstress::LogLine l;
        if (qdstress::ParseLogLine(lines[i], &l)) {
            entries.push_back(l);
        } else {
            ++*malformed;
        }
    }
    return entries;
}

}  // namespace

// ---- fork() while other threads report --------------------------------------------------------

// args: forks. Three threads report while the main thread forks; each child reports once and
// ends. A child that deadlocks on a lock another thread held at the fork is ended by its alarm,
// and ends the forking too.
QD_ROLE(forker) {
    const int forks = std::stoi(args[0]);
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    std::vector<std::thread> reporters;
    for (int id = 0; id < 3; ++id) reporters.emplace_back(Reporter, id);
    int stuck = 0;
    for (int i = 0; i < forks; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(5);
            QDDebugLine("child.cpp", i, ("child " + std::to_string(i)).c_str(), KIND_ASSERT);
            QDDebugTraceEx("child.cpp", i, "child %d trace", i);
            _exit(0);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++stuck;
            break;
        }
    }
    g_stop = true;
    for (std::thread& t : reporters) t.join();
    return stuck == 0 ? 0 : 10;
}

TEST(ProcessLife, ChildrenForkedWhileOtherThreadsReportCanReport) {
    constexpr int kForks = 150;
    Place place = qdstress::MakePlace("forker", {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
    ChildOptions quiet;
    quiet.stderrPath = place.dir + "stderr";
    EXPECT_EQ(qdtest::RunRole(place.exe, "forker", {std::to_string(kForks)}, quiet), 0)
        << "children that could not report";
    int malformed = 0;
    std::set<std::string> fromChildren;
    for (const qdstress::LogLine& l : Entries(place.log(), &malformed))
        if (l.path == "child.cpp") fromChildren.insert(l.text);
    EXPECT_EQ(malformed, 0);
    for (int i = 0; i < kForks; ++i) {
        EXPECT_EQ(fromChildren.count("child " + std::to_string(i)), 1u) << i;
        EXPECT_EQ(fromChildren.count("child " + std::to_string(i) + " trace"), 1u) << i;
    }
}

// ---- Lines logged while the first initialisation runs ----------------------------------------

// args: none. A thread logs through QDDebugLogLine, which takes no stateLock, while the main
// thread initialises for the first time, which stores the log's path: the writer sees no path,
// or the whole one, never a path being written (ThreadSanitizer reports the race otherwise).
QD_ROLE(log_during_first_init) {
    std::atomic<bool> started{false};
    std::thread writer([&] {
        for (int n = 0; !g_stop.load(std::memory_order_relaxed); ++n) {
            QDDebugLogLine("writer.cpp", n, "line", KIND_TRACE);
            started = true;
        }
    });
    while (!started) std::this_thread::yield();
    const bool initialised = QDDebugInit(false);
    for (int i = 0; i < 1000; ++i) QDDebugLogLine("main.cpp", i, "after", KIND_TRACE);
    g_stop = true;
    writer.join();
    return initialised ? 0 : 2;
}

TEST(ProcessLife, LinesLoggedDuringTheFirstInitialisationGoToTheWholePathOrNowhere) {
    Place place = qdstress::MakePlace("first-init", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    EXPECT_EQ(qdtest::RunRole(place.exe, "log_during_first_init", {}), 0);
    int malformed = 0;
    int after = 0;
    for (const qdstress::LogLine& l : Entries(place.log(), &malformed))
        if (l.path == "main.cpp") ++after;
    EXPECT_EQ(malformed, 0);
    EXPECT_EQ(after, 1000);
}

// ---- pthread_cancel of a thread inside an export ----------------------------------------------

namespace {

// The victim: the first report of a process in mode 0 initialises, and so does every one
// after it (mode 0 stays 0), each reading the profile and writing the log: cancellation points
// all along. It tests for cancellation itself between calls, as a client's loop would.
void* Victim(void* stage) {
    auto* reached = static_cast<std::atomic<int>*>(stage);
    for (int n = 0;; ++n) {
        QDDebugInit(n % 3 == 0);
        QDDebugLine("victim.cpp", n, "in mode 0", KIND_ASSERT);
        QDDebugTrace("victim %d", n);
        reached->store(n + 1);
        pthread_testcancel();
    }
    return nullptr;
}

}  // namespace

// args: rounds. Cancels a victim thread at a different moment in each round, then reports
// from the main thread: the locks the victim held must have been given back.
QD_ROLE(canceller) {
    const int rounds = std::stoi(args[0]);
    for (int r = 0; r < rounds; ++r) {
        std::atomic<int> reached{0};
        pthread_t victim;
        if (pthread_create(&victim, nullptr, &Victim, &reached) != 0) return 2;
        while (reached.load() < 1) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(37 * (r % 29)));
        pthread_cancel(victim);
        void* result = nullptr;
        pthread_join(victim, &result);
        if (result != PTHREAD_CANCELED) return 3;
        alarm(10);
        QDDebugLine("main.cpp", r, "after the cancel", KIND_ASSERT);
        if (!QDDebugInit(false)) return 4;
        alarm(0);
    }
    return 0;
}

TEST(ProcessLife, AThreadCancelledInsideAnExportLeavesTheProcessReporting) {
    constexpr int kRounds = 60;
    Place place = qdstress::MakePlace("cancel", {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=0"});
    ChildOptions quiet;
    quiet.stderrPath = place.dir + "stderr";
    EXPECT_EQ(qdtest::RunRole(place.exe, "canceller", {std::to_string(kRounds)}, quiet), 0)
        << qdtest::ReadFile(quiet.stderrPath);
    int malformed = 0;
    Entries(place.log(), &malformed);
    EXPECT_EQ(malformed, 0);
}

// ---- exit() while threads trace -----------------------------------------------------------------

namespace {

// The text of tracer id's nth trace: its number, then a letter of its own, repeated, so that
// a line with another thread's text, a mixed or an empty text shows.
std::string TraceText(int id, int n) {
    return "t" + std::to_string(id) + " n" + std::to_string(n) + " " +
           std::string(40 + id * 7, static_cast<char>('a' + id));
}

void Tracer(int id) {
    const std::string path = "tracer" + std::to_string(id) + ".cpp";
    for (int n = 0;; ++n) {
        QDDebugTraceEx(path.c_str(), n, "t%d n%d %s", id, n,
                       std::string(40 + id * 7, static_cast<char>('a' + id)).c_str());
        QDDebugTrace("t%d n%d %s", id, n,
                     std::string(40 + id * 7, static_cast<char>('a' + id)).c_str());
    }
}

}  // namespace

// args: milliseconds. Four threads trace; the main thread calls exit() while they do.
QD_ROLE(exiter) {
    if (!QDDebugInit(false)) return 2;
    QDDebugSetEnable(true);
    for (int id = 0; id < 4; ++id) std::thread(Tracer, id).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[0])));
    std::exit(0);
}

TEST(ProcessLife, ExitWhileThreadsTraceLeavesOnlyWholeLinesOfTheirOwn) {
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Place place = qdstress::MakePlace("exit", {"DIAGNOSTIC_ENABLE=1", "DIAGNOSTIC_MODE=1"});
        ChildOptions quiet;
        quiet.stderrPath = place.dir + "stderr";
        EXPECT_EQ(qdtest::RunRole(place.exe, "exiter", {std::to_string(20 + round * 5)}, quiet), 0);
        int malformed = 0;
        int wrong = 0;
        std::vector<qdstress::LogLine> entries = Entries(place.log(), &malformed);
        for (const qdstress::LogLine& l : entries) {
            int id = -1, n = -1;
            const bool ex = l.path.compare(0, 6, "tracer") == 0;
            if (std::sscanf(l.text.c_str(), "t%d n%d", &id, &n) != 2 || id < 0 || id > 3 ||
                l.text != TraceText(id, n) ||
                (ex && (l.path != "tracer" + std::to_string(id) + ".cpp" || l.line != n))) {
                if (wrong++ < 3) ADD_FAILURE() << l.path << ", " << l.line << ": " << l.text;
            }
        }
        EXPECT_EQ(malformed, 0);
        EXPECT_EQ(wrong, 0) << "of " << entries.size() << " lines";
        EXPECT_GT(entries.size(), 0u);
    }
}

// ---- A module that logs once the library's exit handler has run ------------------------------

// The exit handler keeps the log's turns so that no other thread starts a line the end of the
// process could cut; the thread that runs exit() itself logs on (from a module finalised after
// the library, here), and neither waits on itself nor loses the line.
TEST(ProcessLife, ALineLoggedAfterTheLibrarysExitHandlerStillEndsTheProcess) {
    Place place = qdstress::MakePlace("late", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    const std::string exe = place.dir + "exit_logger";
    ASSERT_TRUE(qdtest::CopyProgram(QD_EXIT_LOGGER, exe));
    qdtest::Child program(exe, {});
    EXPECT_EQ(program.Wait(), 0) << "128 + 14: it hung in exit() until its alarm ended it";
    const std::string log = qdtest::ReadFile(place.log());
    EXPECT_NE(log.find("exit_logger.cpp, line 14. MESSAGE: before exit"), std::string::npos) << log;
    EXPECT_NE(log.find("late_logger.c, line 12. MESSAGE: logged after the library's exit handler"),
              std::string::npos)
        << log;
}

// A plug-in's destructor, run after the library's exit handler, stops and joins its worker, which
// is logging at that moment: the worker's line waits a second at most for the turn the exit
// handler keeps and is then dropped, so the join returns and the process ends.
TEST(ProcessLife, AWorkerJoinedAfterTheLibrarysExitHandlerLetsTheProcessEnd) {
    Place place = qdstress::MakePlace("lateworker", {"DIAGNOSTIC_ENABLE=0", "DIAGNOSTIC_MODE=1"});
    const std::string exe = place.dir + "exit_logger";
    ASSERT_TRUE(qdtest::CopyProgram(QD_EXIT_LOGGER, exe));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        qdtest::Child program(exe, {"worker"});
        EXPECT_EQ(program.Wait(), 0) << "128 + 14: exit() hung until its alarm ended it";
        int malformed = 0;
        int fromWorker = 0;
        for (const qdstress::LogLine& l : Entries(place.log(), &malformed))
            if (l.text == "the worker's line") ++fromWorker;
        EXPECT_EQ(malformed, 0);
        EXPECT_GT(fromWorker, 0);
        EXPECT_NE(qdtest::ReadFile(place.log()).find("MESSAGE: before exit"), std::string::npos);
    }
}
