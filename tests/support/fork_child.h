// Test support, POSIX only: a piece of a test run in a forked copy of this process, for the
// backend's tests that need a process of their own without starting the program again (a
// fresh process-wide state, a crash at a chosen step, another user's permissions).
#ifndef QD_TESTS_SUPPORT_FORK_CHILD_H
#define QD_TESTS_SUPPORT_FORK_CHILD_H

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace qdtest {

// A forked child that takes something (a lock, say), says that it has it, and then waits in
// pause() until the test ends it: "child takes a lock, signals ready, pauses; parent kills and
// waits". A child whose take returns false exits with 1 without saying anything; a child that
// outlives its test (the test process crashed) is ended by an alarm after two minutes. The child
// leads a session of its own, so that only the test signals it: no job control of whoever runs
// the tests (a terminal's keys, the hang-up of an orphaned process group) reaches it.
//
//   qdtest::ForkedHolder holder([&] { return GuardAcquire(guard, log); });
//   ASSERT_TRUE(holder.WaitReady());
//   ...                    // the lock is held by another process now
//   holder.Kill();         // SIGKILL, and waited for: whatever it held is let go
class ForkedHolder {
public:
    explicit ForkedHolder(const std::function<bool()>& take);
    // Kills the child and waits for it, if that was not done yet.
    ~ForkedHolder();
    ForkedHolder(const ForkedHolder&) = delete;
    ForkedHolder& operator=(const ForkedHolder&) = delete;

    // Waits until the child says it has taken what it takes; false when it did not within ms.
    bool WaitReady(int ms = 20000);
    void Stop();      // SIGSTOP
    void Continue();  // SIGCONT
    // SIGKILL, then waits for the end; returns the wait status.
    int Kill();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int ready_ = -1;  // the read end of the child's pipe
    bool reaped_ = false;
    bool saidReady_ = false;
    int status_ = 0;
};

// Runs body in a forked child that exits with body's result; returns the wait status.
int RunInChild(const std::function<int()>& body);
// The same, with the child's standard error captured in *err.
int RunInChildCapturingStderr(const std::function<int()>& body, std::string* err);
// Runs body in a child without root's privileges (as uid 65534 when the tests run as root), for
// checks of permissions that root would ignore.
int RunUnprivileged(const std::function<int()>& body);
// Runs a program (argv[0], looked up in PATH) as a child and waits for it: its exit code, or 128
// and the signal that ended it; 127 when it could not be started.
int RunCommand(const std::vector<std::string>& argv);
// What a forked child's body returns to carry its gtest failures, which count only in the
// child, to its exit status: 1 when it failed, else 0 (what gtest printed is flushed first, as
// the child ends with _exit).
int ChildOutcome();
// Whether a wait status is that of a child that exited normally with code.
bool ExitedWith(int status, int code);

// Reads from fd until needle has appeared count times, or gives up after seconds.
bool ReadUntil(int fd, const std::string& needle, int count, std::string* seen, int seconds = 20);

}  // namespace qdtest

#endif
