// POSIX only: a process with neither terminal nor display, one killed while its box is on the
// desktop, a directory the log cannot be created in, and a process waiting for the log guard
// that another one holds.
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
#include "desktop.h"
#include "e2e_support.h"
#include "files.h"
#include "fork_child.h"
#include "lock_slots.h"

namespace {

using e2e::Button;

// A program killed while its box is on the screen (SIGKILL: nothing of it runs any more) takes
// the box along: the window goes, on the real desktop, and nothing is left of the dialog
// program.
class KilledUnderItsBox : public ::testing::TestWithParam<const char*> {};

TEST_P(KilledUnderItsBox, TheWindowGoesWithTheProgram) {
    if (qdtest::InChild()) {
        e2e::WriteProfile(qdtest::ExeDir(), 1, MODE_DIALOG);
        QDDebugLine("e2e_case.cpp", 10, "x > 0", KIND_ASSERT);
        return;
    }
    const std::string missing = e2e::DesktopMissing(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
    std::string dir;
    e2e::Launch launch;
    launch.exe = qdtest::PlaceInFreshDir(&dir);
    launch.desktop = GetParam();
    launch.answers = {Button::kOk};  // the release-build notice
    launch.killAtBox = 1;
    const e2e::Outcome o = e2e::RunAnswering(launch);
    EXPECT_EQ(o.status, 128 + SIGKILL) << o.transcript;
    ASSERT_EQ(o.boxes.size(), 2u) << o.transcript;
    EXPECT_EQ(o.boxes[1].buttons, e2e::kAbortRetryIgnore);
    EXPECT_EQ(o.windowsLeft, 0) << "the box outlived the program that showed it";
}

INSTANTIATE_TEST_SUITE_P(Desktop, KilledUnderItsBox, ::testing::Values("zenity", "kdialog"));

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

// A writer logs one short line when told to. The guard of one writer's log is held meanwhile
// by the holder, a helper that takes the library's log guard and keeps it until it is killed.
void GuardWorker() {
    alarm(60);
    ASSERT_TRUE(QDDebugInit(false));
    Say('R');
    ASSERT_EQ(Hear(), 'g');
    Say('C');
    QDDebugLogLine("writer.cpp", 2, "while the guard is held", KIND_TRACE);
    Say('D');
}

// Writers of one log wait for the holder of its guard, and only they: a writer of another
// folder's log has a guard of its own and goes on. Its own: the other folder's lock is in a slot
// of its own, on objects that no other program holds meanwhile, where that can be had.
TEST(LogGuard, AWriterWaitsForTheHolderOfItsOwnLogsGuardOnly) {
    if (qdtest::InChild()) {
        GuardWorker();
        return;
    }
    qdtest::UseOwnLockObjects();
    std::string waiterDir, otherDir;
    const std::string waiterExe = qdtest::PlaceInFreshDir(&waiterDir);
    std::string otherExe = qdtest::PlaceInFreshDir(&otherDir);
    while (qdtest::ShareALockSlot(waiterDir, otherDir))
        otherExe = qdtest::PlaceInFreshDir(&otherDir);
    Worker waiter = StartWorker(waiterExe, "waiter");
    Worker other = StartWorker(otherExe, "other");
    ASSERT_EQ(Report(waiter), 'R');  // initialised: its log is started
    ASSERT_EQ(Report(other), 'R');
    const std::string held = waiterDir + "held";
    qdtest::Child holder(QD_GUARD_HOLDER, {waiterDir + e2e::kLog, held});
    ASSERT_TRUE(holder.started());
    for (int i = 0; i < 30000 && !qdtest::FileExists(held); ++i) usleep(1000);
    ASSERT_TRUE(qdtest::FileExists(held)) << "the holder did not take the guard";

    ASSERT_EQ(write(waiter.orders, "g", 1), 1);
    ASSERT_EQ(write(other.orders, "g", 1), 1);
    ASSERT_EQ(Report(waiter), 'C');
    ASSERT_EQ(Report(other), 'C');
    EXPECT_EQ(Report(other), 'D') << "the other folder's writer waited for the holder";
    EXPECT_FALSE(ReadableWithin(waiter.reports, 500)) << "the waiter logged past a held guard";
    std::string problem;
    EXPECT_TRUE(e2e::LogEntries(qdtest::ReadFile(waiterDir + e2e::kLog), &problem).empty());

    holder.Kill();
    holder.Wait();
    EXPECT_EQ(Report(waiter), 'D');
    EXPECT_EQ(Finish(waiter), 0);
    EXPECT_EQ(Finish(other), 0);
    const std::vector<std::string> expected = {
        "TRACE    0, writer.cpp, line 2. MESSAGE: while the guard is held"};
    EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(waiterDir + e2e::kLog), &problem), expected);
    EXPECT_EQ(e2e::LogEntries(qdtest::ReadFile(otherDir + e2e::kLog), &problem), expected);
    EXPECT_EQ(problem, "");
}

}  // namespace
