// The forked holder of the test support under the job control of whoever runs the tests: a
// holder that a test has stopped stays stopped, holding what it took, when the process group
// of the run is orphaned meanwhile (the program that started the run lets go of it), which
// makes the kernel hang up and continue every stopped member of that group.
#include "fork_child.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace {

using qdtest::ForkedHolder;

// The state letter of a process in /proc ('T' while it is stopped), or '?' when it is gone.
char StateOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const std::size_t close = text.rfind(") ");
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Whether done() came true within ms.
bool Within(int ms, const std::function<bool()>& done) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

void NoteTheHangUp(int) {}

// What the member of the group found: the holder stopped still, the holder continued (or ended)
// with the group, a group that was never orphaned, or a set-up that failed.
constexpr char kHolderStayedStopped = 'y', kHolderContinued = 'c', kNotOrphaned = 'n',
               kNoSetUp = 'f';

// In the member: a plain child stopped in the group, which shows that the group was orphaned,
// and the holder, stopped too. Once the link has gone, says what became of the holder.
[[noreturn]] void RunTheMember(pid_t link, int tellLink, int report) {
    alarm(30);
    // Some kernels hang up every member of the orphaned group, others only the stopped ones:
    // this one and its children, which inherit the handler, outlive it either way, and what
    // the case looks at is which of them the kernel continues.
    signal(SIGHUP, &NoteTheHangUp);
    const pid_t witness = fork();
    if (witness == 0) {
        for (;;) pause();
    }
    kill(witness, SIGSTOP);
    char verdict = kNoSetUp;
    {
        ForkedHolder holder([] { return true; });
        const bool ready = holder.WaitReady();
        holder.Stop();
        const bool stopped = ready && Within(5000, [&] {
                                 return StateOf(witness) == 'T' && StateOf(holder.pid()) == 'T';
                             });
        (void)!write(tellLink, "x", 1);
        const bool linkGone = Within(5000, [&] { return getppid() != link; });
        if (stopped && linkGone) {
            if (!Within(5000, [&] { return StateOf(witness) != 'T'; }))
                verdict = kNotOrphaned;
            else
                verdict = StateOf(holder.pid()) == 'T' ? kHolderStayedStopped : kHolderContinued;
        }
    }
    kill(witness, SIGKILL);
    waitpid(witness, nullptr, 0);
    (void)!write(report, &verdict, 1);
    _exit(0);
}

TEST(ForkedHolder, AStoppedHolderStaysStoppedWhenTheRunsProcessGroupIsOrphaned) {
    int tellLink[2], report[2];
    ASSERT_EQ(pipe(tellLink), 0);
    ASSERT_EQ(pipe(report), 0);
    // The link: it leads a process group of its own, which it alone ties to this session, as
    // the program that started a run ties the run's group; it goes when the member says so.
    const int status = qdtest::RunInChild([&] {
        if (setpgid(0, 0) != 0) return 2;
        const pid_t link = getpid();
        std::fflush(nullptr);
        if (fork() == 0) RunTheMember(link, tellLink[1], report[1]);
        char c;
        return read(tellLink[0], &c, 1) == 1 ? 0 : 3;
    });
    ASSERT_TRUE(qdtest::ExitedWith(status, 0)) << status;
    close(tellLink[0]);
    close(tellLink[1]);
    close(report[1]);
    struct pollfd pfd = {report[0], POLLIN, 0};
    char verdict = '?';
    if (poll(&pfd, 1, 30000) == 1 && read(report[0], &verdict, 1) != 1) verdict = '?';
    close(report[0]);
    if (verdict == kNotOrphaned)
        GTEST_SKIP() << "the group was not orphaned here (its members went to a subreaper?)";
    EXPECT_EQ(verdict, kHolderStayedStopped)
        << "the stopped holder was continued, or ended, with the orphaned group of its test";
}

}  // namespace
