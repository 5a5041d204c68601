// Test support, POSIX only: a piece of a test run in a forked copy of this process, for the
// backend's tests that need a process of their own without starting the program again (a
// fresh process-wide state, a crash at a chosen step, another user's permissions).
#ifndef QD_TESTS_SUPPORT_FORK_CHILD_H
#define QD_TESTS_SUPPORT_FORK_CHILD_H

#include <functional>
#include <string>

namespace qdtest {

// Runs body in a forked child that exits with body's result; returns the wait status.
int RunInChild(const std::function<int()>& body);
// The same, with the child's standard error captured in *err.
int RunInChildCapturingStderr(const std::function<int()>& body, std::string* err);
// Runs body in a child without root's privileges (as uid 65534 when the tests run as root), for
// checks of permissions that root would ignore.
int RunUnprivileged(const std::function<int()>& body);
// Whether a wait status is that of a child that exited normally with code.
bool ExitedWith(int status, int code);

// Reads from fd until needle has appeared count times, or gives up after seconds.
bool ReadUntil(int fd, const std::string& needle, int count, std::string* seen, int seconds = 20);

}  // namespace qdtest

#endif
