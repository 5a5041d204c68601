// POSIX only: a process with neither terminal nor display, a directory the log cannot be
// created in, and a second process waiting for the log guard that a first one holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "QDDebugApi.h"
#include "box_driver.h"
#include "child.h"
#include "e2e_support.h"
#include "files.h"
#include "fork_child.h"

namespace {

using e2e::Button;

// Nobody can answer: every box goes to standard error with the answer that lets the program
// go on (Ignore, No, OK), and nothing ends the process.
TEST(NoScreen, BoxesGoToStandardErrorWithTheHarmlessAnswer) {
    if (qdtest::InChild()) {
        e2e::WriteProfile(qdtest::ExeDir(), 1, MODE_DIALOG);
        QDDebugLine("e2e_case.cpp", 10, "x > 0", KIND_ASSERT);
        QDDebugLine("e2e_case.cpp", 11, "fatal", KIND_CRITICAL);
        QDDebugLogLine("e2e_case.cpp", 99, "continued", KIND_TRACE);
        return;
    }
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    launch.terminal = false;
    const e2e::Outcome o = e2e::RunAnswering(launch);
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_TRUE(o.boxes.empty()) << "no prompt without a terminal";
    const std::string& err = o.transcript;
    const std::string notice = std::string(e2e::kBoxTitle) + "\n" + e2e::kReleaseNotice +
                               "\n(no terminal or display; answered OK)\n";
    const std::string assertion = std::string(e2e::kBoxTitle) + "\n" +
                                  e2e::DialogText(false, launch.exe, "e2e_case.cpp", 10, "x > 0") +
                                  "\n(no terminal or display; answered Ignore)\n";
    const std::string critical = std::string(e2e::kBoxTitle) + "\n" +
                                 e2e::DialogText(true, launch.exe, "e2e_case.cpp", 11, "fatal") +
                                 "\n(no terminal or display; answered Ignore)\n";
    EXPECT_NE(err.find(notice), std::string::npos) << err;
    EXPECT_NE(err.find(assertion), std::string::npos) << err;
    EXPECT_NE(err.find(critical), std::string::npos) << err;
    std::string problem;
    EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(dir + e2e::kLog), &problem),
              std::vector<std::string>{"TRACE    2, e2e_case.cpp, line 99. MESSAGE: continued"});
}

// True when a process of uid 65534 can run the program at path (root drops to it).
bool UnprivilegedCanRun(const std::string& path) {
    return qdtest::ExitedWith(
        qdtest::RunUnprivileged([&] { return access(path.c_str(), X_OK) == 0 ? 0 : 1; }), 0);
}

// The log cannot be created: the first initialisation reports it from line 742 (the start of
// the log, not the append of a line) and fails; nothing is written.
TEST(ReadOnlyDirectory, LogStartFailsWithTheReportFromLine742) {
    if (qdtest::InChild()) {
        EXPECT_FALSE(QDDebugInit(false));
        EXPECT_TRUE(g_bQDDebugEnable);  // read before the log failed
        return;
    }
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    if (!UnprivilegedCanRun(launch.exe))
        GTEST_SKIP() << "uid 65534 cannot run " << launch.exe << " (a directory on the way is "
                     << "closed to others), so the read-only directory cannot be tested";
    e2e::WriteProfile(dir, 1, MODE_LOG);
    ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    launch.unprivileged = true;
    launch.answers = {Button::kOk, Button::kIgnore};
    const e2e::Outcome o = e2e::RunAnswering(launch);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(o.status, 0) << o.transcript;
    EXPECT_EQ(o.extraBoxes, 0);
    ASSERT_EQ(o.boxes.size(), 2u) << o.transcript;
    EXPECT_EQ(o.boxes[0].text, e2e::kReleaseNotice);
    EXPECT_EQ(o.boxes[1].text,
              e2e::DialogText(true, launch.exe, ".\\qddebug", 742,
                              "Can't open log file " + dir + e2e::kLog + ", because of error: d"));
    EXPECT_FALSE(qdtest::FileExists(dir + e2e::kLog));
}

// ---- The log guard across processes ----------------------------------------------------------

// A child of the guard test: reports on descriptor 3, takes orders from standard input.
void Say(char c) { (void)!write(3, &c, 1); }
char Hear() {
    char c = 0;
    return read(STDIN_FILENO, &c, 1) == 1 ? c : 0;
}

struct Worker {
    pid_t pid = -1;
    int orders = -1;   // to its standard input
    int reports = -1;  // from its descriptor 3
};

Worker StartWorker(const std::string& exe, const char* role) {
    int in[2], out[2];
    Worker w;
    if (pipe(in) != 0 || pipe(out) != 0) return w;
    const std::string filter = qdtest::CurrentTestFilter();
    fflush(nullptr);
    w.pid = fork();
    if (w.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], 3);
        setsid();
        setenv(qdtest::kChildVariable, "1", 1);
        setenv("QD_E2E_ROLE", role, 1);
        execl(exe.c_str(), exe.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    w.orders = in[1];
    w.reports = out[0];
    return w;
}

bool ReadableWithin(int fd, int ms) {
    struct pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, ms) > 0;
}

char Report(const Worker& w) {
    char c = 0;
    return ReadableWithin(w.reports, 30000) && read(w.reports, &c, 1) == 1 ? c : 0;
}

int Finish(Worker& w) {
    close(w.orders);
    close(w.reports);
    int status = 0;
    waitpid(w.pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::size_t kLongText = 200000;  // more than a pipe holds: its writer blocks mid-line

// The holder logs one long line into a FIFO that stands in for its log file: it takes the guard
// and stays inside QDDebugLogLine until this process drains the FIFO. The other writer, a second
// process in another directory, logs one short line meanwhile: its log has a guard of its own,
// so it never waits for a holder of another folder's log. (Writers of one log wait for each
// other: tests/posix/guard_test.cpp and the stress tests show that with real processes.)
void GuardWorker(const std::string& role) {
    alarm(60);  // a holder left behind would keep the guard from every other test
    const std::string log = qdtest::ExeDir() + e2e::kLog;
    ASSERT_TRUE(QDDebugInit(false));
    if (role == "holder") {
        ASSERT_EQ(unlink(log.c_str()), 0);
        ASSERT_EQ(mkfifo(log.c_str(), 0600), 0);
    }
    Say('R');
    ASSERT_EQ(Hear(), 'g');
    Say('C');
    if (role == "holder") {
        QDDebugLogLine("holder.cpp", 1, std::string(kLongText, 'h').c_str(), KIND_TRACE);
    } else {
        QDDebugLogLine("waiter.cpp", 2, "while the holder writes", KIND_TRACE);
    }
    Say('D');
}

TEST(LogGuard, AWriterOfAnotherFoldersLogDoesNotWaitForAHolder) {
    if (qdtest::InChild()) {
        GuardWorker(std::getenv("QD_E2E_ROLE"));
        return;
    }
    std::string holderDir, waiterDir;
    const std::string holderExe = qdtest::PlaceInFreshDir(&holderDir);
    const std::string waiterExe = qdtest::PlaceInFreshDir(&waiterDir);
    Worker waiter = StartWorker(waiterExe, "waiter");
    ASSERT_EQ(Report(waiter), 'R');  // initialised: its log is started
    Worker holder = StartWorker(holderExe, "holder");
    ASSERT_EQ(Report(holder), 'R');
    const int fifo = open((holderDir + e2e::kLog).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo, 0);
    ASSERT_EQ(write(holder.orders, "g", 1), 1);
    ASSERT_EQ(Report(holder), 'C');
    // The first bytes of its line in the FIFO: the holder is writing, so it has the guard.
    ASSERT_TRUE(ReadableWithin(fifo, 30000));

    ASSERT_EQ(write(waiter.orders, "g", 1), 1);
    ASSERT_EQ(Report(waiter), 'C');
    EXPECT_EQ(Report(waiter), 'D') << "the other folder's writer waited for the holder";
    std::string problem;
    EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(waiterDir + e2e::kLog), &problem),
              std::vector<std::string>{
                  "TRACE    0, waiter.cpp, line 2. MESSAGE: while the holder writes"});
    EXPECT_EQ(problem, "");

    std::string line;
    fcntl(fifo, F_SETFL, 0);
    char buf[65536];
    ssize_t n;
    while ((n = read(fifo, buf, sizeof buf)) > 0) line.append(buf, static_cast<std::size_t>(n));
    close(fifo);
    EXPECT_EQ(Report(holder), 'D');
    EXPECT_EQ(Finish(holder), 0);
    EXPECT_EQ(Finish(waiter), 0);

    EXPECT_EQ(line.size(),
              18 + std::string("TRACE    0, holder.cpp, line 1. MESSAGE: ").size() + kLongText + 1);
    EXPECT_EQ(line.find("TRACE    0, holder.cpp, line 1. MESSAGE: hhh"), 18u);
}

}  // namespace
